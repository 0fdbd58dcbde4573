"""A large note printed under an address-space limit a few MiB above what
the program holds, as `prlimit --as` sets one: the real program on a private
CUPS (tests/printing/cups.py). The printout's PDF is made and sent a sheet at
a time, so a print needs little memory beyond the notes: under a limit 4 MiB
above what the program holds once it has printed the note once, the next
print comes out whole, and the program lives on. (Qt's PDF writer, which the
printout once used, took a buffer of 10 MB for its first sheet and failed
there.) Memory running out inside the page writer is tested in
tests/printing/pagewriter_test.cpp.

glibc's malloc is told to map every large buffer afresh
(MALLOC_MMAP_THRESHOLD_), as it does in a program's first large print, and
to keep one heap for all threads (MALLOC_ARENA_MAX), which it shrinks as
memory is freed: so what the program holds is what its address space is,
and every large buffer of the print meets the limit.
"""

from __future__ import annotations

import resource
import unittest
from pathlib import Path

from harness import pikkumerkki as app
from harness.printing_case import PrintingTestCase, cups
from harness.xsession import wait_until

LINE = "kymmenen " * 8
DOUBLINGS = 12  # 4,096 lines of 73 characters: 300 kB on some 70 pages
HEADROOM = 4 << 20  # bytes of address space above what the program holds
LARGE = 128 * 1024  # bytes: from this size on, a buffer is a mapping of its own


def address_space(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmSize for process {pid}")


class PrintOutOfMemoryTest(PrintingTestCase):
    def start(self, argv, window_name, env=None):
        return super().start(argv, window_name,
                             {"MALLOC_MMAP_THRESHOLD_": str(LARGE), "MALLOC_ARENA_MAX": "1",
                              **(env or {})})

    def tearDown(self) -> None:
        self.printing.cancel_jobs()
        super().tearDown()

    def write_large_note(self) -> None:
        """A line typed on page 1, copied and pasted onto itself DOUBLINGS times."""
        self.click(app.TEXT1)
        self.session.type(LINE)
        self.session.key("Return")
        self.session.x("xdotool", "key", "--delay", "30",
                       *["ctrl+a", "ctrl+c", "ctrl+End", "ctrl+v"] * DOUBLINGS)

    def print_once(self, menu) -> cups.Job:
        known = {job.id for job in self.printing.jobs()}
        menu.click_in(app.TULOSTA)
        wait_until(lambda: [job for job in self.printing.jobs()
                            if job.id not in known and job.documents],
                   "the print service to have the document", timeout=90,
                   on_timeout=self.session.failure_note)
        jobs = self.printing.collect(timeout=90)
        self.assertEqual(len(jobs), 1, jobs)
        self.assertEqual(jobs[0].state, cups.COMPLETED, jobs)
        return jobs[0]

    def test_a_large_note_prints_within_a_few_mib(self):
        self.write_large_note()
        menu = self.open_menu()  # after the pastes
        # The first print loads the print module and its libraries, and
        # makes the memory the printing thread keeps.
        self.print_once(menu)

        pid = self.program.pid
        limit = address_space(pid) + HEADROOM
        unlimited = resource.prlimit(pid, resource.RLIMIT_AS)
        resource.prlimit(pid, resource.RLIMIT_AS, (limit, unlimited[1]))
        try:
            job = self.print_once(menu)
            self.assertTrue(self.program.running())
            self.assertFalse(self.session.find_windows(app.PRINT_FAILED_TITLE, visible_only=True))
        finally:
            if self.program.running():
                resource.prlimit(pid, resource.RLIMIT_AS, unlimited)
        log = self.program.log.read_text(errors="replace")
        self.assertNotIn("terminate called", log)
        # The note is whole: the print has every line of it.
        lines = [line.strip() for page in cups.read_pages(job.pdf) for line in page]
        self.assertEqual(lines.count(LINE.strip()), 2 ** DOUBLINGS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
