"""The end-to-end tests that print: the program on a private CUPS
(tests/printing/cups.py) whose default queue writes PDFs, one for each test
class, started and stopped with it."""

from __future__ import annotations

from . import pikkumerkki as app
from .pikkumerkki import MainWindowTestCase
from .xsession import Program, Window, wait_until

from . import cups


class PrintingTestCase(MainWindowTestCase):
    printing: cups.PrivateCups

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.printing = cls.enterClassContext(cups.PrivateCups())

    def start(self, argv, window_name, env=None) -> Program:
        # The program prints on the private service; nothing else of the
        # machine's printer settings reaches it.
        return super().start(argv, window_name,
                             {**self.printing.client_env(base={}), **(env or {})})

    def print_from(self, menu: Window) -> list[str]:
        """Presses "Tulosta" in the menu and returns the lines of the job it
        makes as printed (pdftotext), stripped."""
        menu.click_in(app.TULOSTA)
        job = wait_until(lambda: next(iter(self.printing.jobs()), None), "the print job",
                         on_timeout=self.session.failure_note)
        pages = cups.read_pages(self.printing.wait_job(job.id))
        return [line.strip() for page in pages for line in page]
