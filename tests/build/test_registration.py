"""Every test that exists runs, and every ctest entry says what group it is.

ctest is asked what it runs (--show-only=json-v1), and that is held against
the tests in the source: every Qt Test or GoogleTest program made from a
*_test.cpp file and every Python test file test_*.py is run by an entry (a
program runs whole, every function and row of it, unless ctest runs its
rows one by one, as the printing tests' are, listed by the program itself);
every entry has a label of the quick loop's groups, so that `ctest -L`
selects every test of a group and none is left out of all of them.
"""

from __future__ import annotations

import json
import os
import subprocess
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("PIKKUMERKKI_BUILD_DIR", SOURCE / "build"))
LABELS = {"unit", "windows", "printing", "e2e", "desktop", "package", "build", "bench-smoke"}


def entries() -> list[dict]:
    listed = subprocess.run(["ctest", "--test-dir", str(BUILD), "--show-only=json-v1"],
                            capture_output=True, text=True, timeout=120, check=True)
    return json.loads(listed.stdout)["tests"]


def labels(entry: dict) -> list[str]:
    return next((p["value"] for p in entry.get("properties", []) if p["name"] == "LABELS"), [])


class RegistrationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.entries = entries()
        cls.commands = [entry.get("command", []) for entry in cls.entries]

    def runs(self, predicate) -> bool:
        return any(predicate(argument) for command in self.commands for argument in command)

    def test_every_entry_has_a_group(self):
        self.assertGreater(len(self.entries), 100)
        for entry in self.entries:
            with self.subTest(entry=entry["name"]):
                self.assertTrue(set(labels(entry)) & LABELS,
                                f"labels {labels(entry)}, none of {sorted(LABELS)}")

    def test_every_test_program_runs(self):
        sources = sorted(SOURCE.glob("tests/*/*_test.cpp"))
        self.assertTrue(sources)
        for source in sources:
            with self.subTest(source=str(source.relative_to(SOURCE))):
                # The program is named for its file: form1_test, notebook_tests.
                self.assertTrue(self.runs(lambda argument: Path(argument).name.startswith(
                    source.stem) and Path(argument).parent.name == source.parent.name),
                    "no ctest entry runs its program")

    def test_every_python_test_file_runs(self):
        files = sorted(SOURCE.glob("tests/*/test_*.py"))
        self.assertTrue(files)
        for file in files:
            with self.subTest(file=str(file.relative_to(SOURCE))):
                self.assertTrue(self.runs(lambda argument: argument == str(file)
                                          or argument == file.stem),
                                "no ctest entry runs it")


if __name__ == "__main__":
    unittest.main(verbosity=2)
