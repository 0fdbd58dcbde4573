"""The X server killed while a print is under way, on a private CUPS
(tests/printing/cups.py): while ten notes of 600 KB each (6 MB in all) are
laid out on pages, and while the document is on its way to the print service. The
program ends by itself with status 1 and its message, without a signal, a
core file or a sanitizer report, and it leaves no half-sent job in the
queue unless it says so on stderr.
"""

from __future__ import annotations

import re
import time

from harness import display_loss
from harness import pikkumerkki as app
from harness.display_loss import DisplayLossTestCase
from harness.xsession import Window, wait_until

from harness import cups


class DisplayLossWhilePrintingTest(DisplayLossTestCase):
    printing: cups.PrivateCups

    @classmethod
    def setUpClass(cls) -> None:
        cls.printing = cls.enterClassContext(cups.PrivateCups())

    def tearDown(self) -> None:
        self.printing.mend()
        self.printing.cancel_jobs()
        super().tearDown()

    def program_env(self) -> dict[str, str]:
        return self.printing.client_env(base={})

    def print_and_kill(self, main: Window, under_way) -> None:
        """Presses "Tulosta", waits until under_way() says the print is where
        the test wants it, and kills the display."""
        self.click(main, app.COMMAND3)
        menu = self.process.wait_for_window(app.MENU_TITLE, timeout=60)  # after the pastes
        menu.wait_active()
        self.click(menu, app.TULOSTA)
        wait_until(under_way, "the print to be under way", timeout=30,
                   on_timeout=self.session.failure_note)
        self.kill_display()

    def half_sent_jobs(self, output: str) -> list[cups.Job]:
        """The jobs left on the queue without their document, that the
        program has not named on stderr."""
        named = " ".join(line for line in output.splitlines()
                         if line.startswith("Pikkumerkki:") and "tulostusty" in line)
        return [job for job in self.printing.jobs()
                if job.state not in cups.TERMINAL and not job.documents
                and not re.search(rf"\b{job.id}\b", named)]

    def assert_cancelled(self, output: str) -> None:
        """The program cancelled the job it had begun, and said so."""
        self.assertEqual(self.half_sent_jobs(output), [], output)
        [job] = self.printing.jobs()
        self.assertEqual(job.state, cups.CANCELED, output)
        self.assertIn(f"tulostustyö {job.id} peruttiin", output)

    def test_while_the_pages_are_laid_out(self):
        main = self.launch_and_wait()
        # 32768 lines of 73 characters a page, each page seconds to lay out.
        app.fill_notes(self.session, main, doublings=15)
        door = self.printing.front_door
        asked = door.accepted
        # The program has found the printer and lays the first page out.
        self.print_and_kill(main, lambda: door.accepted > asked and time.sleep(0.3) is None)
        self.assert_cancelled(self.assert_ends_cleanly())

    def test_while_the_document_is_on_its_way(self):
        main = self.launch_and_wait()
        # A document of seconds at the pace of the service.
        app.fill_notes(self.session, main, doublings=11)
        self.printing.fault(cups.TRICKLE)
        door = self.printing.front_door
        self.print_and_kill(main, lambda: door.trickling.is_set() and time.sleep(0.5) is None)
        self.assert_cancelled(self.assert_ends_cleanly())


if __name__ == "__main__":
    display_loss.run()
