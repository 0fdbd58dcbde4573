"""Typing through IBus in the real program, by real keys: Chinese
(libpinyin), Korean (hangul), Japanese (kkc), Hindi (m17n's itrans) and
Vietnamese (unikey's Telex); the tests themselves are in
harness.inputmethod_case, beside fcitx5's."""

from __future__ import annotations

import unittest

from harness import inputmethod_case
from harness.inputmethod_case import add_page_turns


@add_page_turns
class IBusTest(inputmethod_case.InputMethodTest):
    pass


if __name__ == "__main__":
    unittest.main(verbosity=2)
