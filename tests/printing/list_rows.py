"""Writes the ctest entries of a Qt Test program: one for each test function,
or for each data row of a function that has rows, as the program itself lists
them (-datatags). So a row added to a table runs with no list kept by hand.

    list_rows.py OUT PROGRAM PREFIX PROPERTIES -- RUNNER...

OUT: the CMake script to write, which ctest includes. Each entry is named
PREFIX + function [+ "." + row], a row's blanks as "_" and its commas and
apostrophes dropped, and runs RUNNER... "function[:row]". PROPERTIES: a CMake
file whose set_tests_properties arguments, after the test names, every entry
gets (its labels, time limit, environment).
"""

from __future__ import annotations

import os
import subprocess
import sys


def cmake_quoted(text: str) -> str:
    """A CMake bracket argument: taken as it stands, whatever it holds."""
    level = 0
    while f"]{'=' * level}]" in text:
        level += 1
    return f"[{'=' * level}[{text}]{'=' * level}]"


def entry_name(prefix: str, function: str, row: str | None) -> str:
    if row is None:
        return prefix + function
    return f"{prefix}{function}.{row.replace(' ', '_').replace(',', '').replace(chr(39), '')}"


def rows(program: str) -> list[tuple[str, str | None]]:
    """(function, row or None) for every test function and row the program has."""
    env = {**os.environ, "QT_QPA_PLATFORM": "offscreen"}
    listed = subprocess.run([program, "-datatags"], env=env, capture_output=True, text=True,
                            timeout=60, check=True)
    found = []
    for line in listed.stdout.splitlines():
        # "Class function" or "Class function row", the row as written.
        parts = line.split(" ", 2)
        if len(parts) < 2:
            continue
        found.append((parts[1], parts[2] if len(parts) == 3 else None))
    return found


def main(argv: list[str]) -> int:
    out, program, prefix, properties = argv[1:5]
    if argv[5] != "--":
        sys.exit(__doc__)
    runner = argv[6:]
    with open(properties, encoding="utf-8") as file:
        shared = file.read().strip()
    entries: dict[str, list[str]] = {}  # name -> command
    try:
        found = rows(program)
        if not found:
            raise RuntimeError(f"{program} lists no tests")
    except (OSError, RuntimeError, subprocess.SubprocessError) as error:
        # An entry that fails says so, where the tests would silently vanish.
        found = []
        entries[prefix + "LISTING_FAILED"] = [sys.executable, "-c",
                                              f"raise SystemExit({str(error)!r})"]
    for function, row in found:
        name = entry_name(prefix, function, row)
        argument = function if row is None else f"{function}:{row}"
        if name in entries:
            sys.exit(f"{program}: two rows make the entry {name}, the second {argument!r}")
        entries[name] = runner + [argument]
    lines = []
    for name, command in entries.items():
        lines.append(f"add_test({cmake_quoted(name)} "
                     + " ".join(cmake_quoted(part) for part in command) + ")")
        lines.append(f"set_tests_properties({cmake_quoted(name)} {shared})")
    with open(out + ".new", "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    os.replace(out + ".new", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
