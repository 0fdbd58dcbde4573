"""A driverless printer that holds the job for a fault of its own (a paper
jam), or that is switched off: the real program, on a private CUPS whose
default queue is CUPS's IPP Everywhere simulator, under openbox. While the
printer holds the job a notice says so in a window of its own, and the
keyboard stays where the user is typing; once the jam is cleared, or the
printer is back on, the job prints and the notice goes.
"""

from __future__ import annotations

import os
import unittest

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase
from harness.xsession import wait_until

from harness import cups

QUEUE = "Verkkotulostin"
NOTICE_TITLE = "Tulostin odottaa"


class PrinterHoldsJobTest(MainWindowTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.printing = cls.enterClassContext(cups.PrivateCups())
        cls.printer = cls.enterClassContext(
            cups.PrinterSimulator(os.path.join(cls.printing.dir, "simulator")))
        cls.printing.add_everywhere_queue(QUEUE, cls.printer)

    def start(self, argv, window_name, env=None):
        return super().start(argv, window_name,
                             {**self.printing.client_env(base={}), **(env or {})})

    def test_a_paper_jam_is_told_without_taking_the_keyboard(self):
        self.printer.hold(cups.PRINTER_FAULTS["media-jam"])
        self.print_while_the_printer_waits("Tukos", self.printer.release)

    def test_a_printer_switched_off_is_told_without_taking_the_keyboard(self):
        # Nothing answers at the printer's address: CUPS keeps the job and
        # tries again, and says so only in words of its own.
        self.printer.switch_off()
        self.print_while_the_printer_waits("Pois päältä", self.printer.switch_on)

    def print_while_the_printer_waits(self, note: str, mend) -> None:
        """Prints the note while the printer cannot print it, and types on;
        the notice comes, and goes once mend() lets the job print."""
        printed = len(self.printer.received())
        self.session.type(note)
        self.wait_text(1, "typing")
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        # Back to typing in the note while the job goes to the printer.
        self.window.activate()
        self.click(app.TEXT1)

        def notice():
            found = self.session.find_windows(NOTICE_TITLE, visible_only=True)
            return found[0] if found else None

        shown = wait_until(notice, "the notice that the printer holds the job",
                           timeout=20, on_timeout=self.session.failure_note)
        self.session.sync_window_manager()
        self.assertTrue(self.window.is_active(), "the notice took the keyboard")
        self.assertEqual(len(self.printer.received()), printed)

        mend()
        wait_until(lambda: not shown.viewable(), "the notice to go once the job prints",
                   timeout=30, on_timeout=self.session.failure_note)
        wait_until(lambda: len(self.printer.received()) == printed + 1,
                   "the printer to have printed the job", timeout=40,
                   on_timeout=self.session.failure_note)
        self.assertTrue(self.window.is_active())


if __name__ == "__main__":
    unittest.main(verbosity=2)
