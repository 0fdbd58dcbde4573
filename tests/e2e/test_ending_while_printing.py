"""Ending the program while a print is under way, on a print service that
never answers or that took the job and then fell silent: "Lopeta", and
closing the main window from its frame, end the real program at once with
status 0 and without a sanitizer's report. A job that the service already
has is the service's to finish: it prints after the program has ended. A
job whose document is still on its way is cancelled, and stderr says so.

The program is the built binary, printing on a private CUPS
(tests/printing/cups.py) whose front door plays the faults.
"""

from __future__ import annotations

import re
import time
import unittest

from harness import pikkumerkki as app
from harness.printing_case import PrintingTestCase, cups
from harness.rows import tests_per_row
from harness.xsession import wait_until

AT_ONCE = 2.0  # seconds from the press to the end of the process, at most
NOTE = "Kesken tulostuksen"

# What a sanitizer writes when it finds a fault (halt_on_error stops the program there).
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|Thread)Sanitizer|runtime error:")

ENDINGS = {
    "lopeta": lambda test: test.click(app.COMMAND4),
    "close_button": lambda test: test.window.click_title_button("close"),
}
# The print service's faults, each with what becomes of the job the program sent.
FAULTS = {
    "never_answers": cups.MUTE,  # the program's first question waits: no job at all
    "silent_mid_job": cups.STALL_AT_JOB,  # the service took the document whole
}


class EndingWhilePrintingTest(PrintingTestCase):
    def tearDown(self) -> None:
        # Whatever the test left: the service mended, no job of it left for the next test.
        self.printing.end_hang()
        self.printing.mend()
        self.printing.cancel_jobs()
        super().tearDown()

    def print_under_way(self, fault: str) -> None:
        """Types a note, puts the service in the fault and presses "Tulosta";
        returns once the program's print is stuck with the service: waiting
        for its first answer, or, on a service that falls silent mid-job,
        for the answer to a document that the service has whole."""
        self.click(app.TEXT1)
        self.session.type(NOTE)
        menu = self.open_menu()
        door = self.printing.front_door
        taken = door.accepted
        menu.click_in(app.TULOSTA)
        if fault == cups.STALL_AT_JOB:
            wait_until(lambda: [job for job in self.printing.jobs() if job.documents],
                       "the service to have the job's document whole",
                       on_timeout=self.session.failure_note)
            self.assertTrue(door.stalled_at_job.is_set())
        else:
            wait_until(lambda: door.accepted > taken, "the program to ask the service",
                       on_timeout=self.session.failure_note)

    def end_while_printing(self, ending, fault: str) -> None:
        self.printing.fault(fault)
        self.print_under_way(fault)
        time.sleep(0.3)  # the print is well under way: the program waits for an answer
        self.assertTrue(self.program.running())
        pressed = time.monotonic()
        ending(self)
        status = self.program.wait_exit(AT_ONCE + 3)
        took = time.monotonic() - pressed
        log = self.program.log.read_text(errors="replace")
        self.assertIsNone(SANITIZER_REPORT.search(log), log[-3000:])
        self.assertEqual(status, 0, log[-3000:])
        self.assertLess(took, AT_ONCE, f"the program took {took:.2f} s to end")

        jobs = self.printing.jobs()
        if fault == cups.STALL_AT_JOB:
            # The service has the job whole, and prints it: the program cancelled nothing.
            self.assertEqual(len(jobs), 1, jobs)
            pages = cups.read_pages(self.printing.wait_job(jobs[0].id))
            self.assertIn(NOTE, [line.strip() for page in pages for line in page])
        else:
            self.assertEqual(jobs, [])

    def test_lopeta_while_the_document_is_on_its_way(self):
        # A document of seconds at the pace of a service that takes it slowly.
        app.fill_notes(self.session, self.window, doublings=11)
        self.printing.fault(cups.TRICKLE)
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        wait_until(self.printing.front_door.trickling.is_set, "the document to be on its way",
                   on_timeout=self.session.failure_note)
        time.sleep(0.3)
        pressed = time.monotonic()
        self.click(app.COMMAND4)
        status = self.program.wait_exit(AT_ONCE + 3)
        took = time.monotonic() - pressed
        log = self.program.log.read_text(errors="replace")
        self.assertIsNone(SANITIZER_REPORT.search(log), log[-3000:])
        self.assertEqual(status, 0, log[-3000:])
        self.assertLess(took, AT_ONCE, f"the program took {took:.2f} s to end")
        # The half-sent job is cancelled, and stderr says so.
        [job] = self.printing.jobs()
        self.assertEqual(job.state, cups.CANCELED, log[-3000:])
        self.assertIn(f"tulostustyö {job.id} peruttiin", log)


tests_per_row(EndingWhilePrintingTest,
              {f"{ending_name} while the service {fault_name}": (ending, fault)
               for ending_name, ending in ENDINGS.items()
               for fault_name, fault in FAULTS.items()}, "end_while_printing")


if __name__ == "__main__":
    unittest.main(verbosity=2)
