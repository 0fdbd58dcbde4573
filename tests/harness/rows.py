"""Tests made from the rows of a table, the way every test here makes them.

- tests_per_row(case, rows, run): a test method for each row on one test
  class, whose tests share the class's session; each calls the method named
  run with the row's values.
- classes_per_row(base, rows, namespace): a test class for each row, each
  with a session of its own, for rows that change the session itself (its
  fonts, screen, palette, scale); a row gives the class's attributes.

Rows cheap enough to run in one test are its subTests. A name made twice is
an error: the second row would replace the first, which would never run.
"""

from __future__ import annotations

import re
import unittest
from typing import Any, Callable, Mapping


def test_name(name: str) -> str:
    """A row's name as a test method's: "Space held on Uusi" -> "test_space_held_on_uusi"."""
    return "test_" + re.sub(r"\W+", "_", name).strip("_").lower()


def tests_per_row(case: type[unittest.TestCase], rows: Mapping[str, Any], run: str,
                  mark: Callable[..., Callable] | None = None) -> None:
    """Adds test_<name> to the class for each row (name: values), calling the
    method named run with the values (a tuple gives several arguments).
    mark: called with the values, gives a decorator for the test (one that
    marks it for its setUp, say)."""
    for name, values in rows.items():
        method = test_name(name)
        if hasattr(case, method):
            raise ValueError(f"{case.__name__}.{method} is made twice")
        values = values if isinstance(values, tuple) else (values,)
        test = lambda self, values=values: getattr(self, run)(*values)  # noqa: E731
        setattr(case, method, mark(*values)(test) if mark else test)


def classes_per_row(base: type[unittest.TestCase], rows: Mapping[str, Mapping[str, Any]],
                    namespace: dict[str, Any]) -> None:
    """Puts a class <name>Test into the namespace (a module's globals()) for
    each row (name: the class attributes it sets on the base). A base with
    tests of its own leaves the namespace, so that only its rows run."""
    for name, attributes in rows.items():
        class_name = f"{name}Test"
        if class_name in namespace:
            raise ValueError(f"{class_name} is made twice")
        namespace[class_name] = type(class_name, (base,), {
            **attributes, "__module__": namespace["__name__"]})
    if any(attribute.startswith("test") for attribute in dir(base)):
        del namespace[base.__name__]
