"""The paper as the user's printer settings name it, the way lp takes it: a
name in lower case, in a list with a tray (`media=letter,Tray1` in
~/.cups/lpoptions). The real program prints on a private CUPS
(tests/printing/cups.py) whose queue defaults to A4; the PDF the print
service received is laid out on Letter, as pdfinfo reads it, and holds the
note.
"""

from __future__ import annotations

import re
import subprocess
import unittest

from harness import pikkumerkki as app
from harness.printing_case import PrintingTestCase, cups
from harness.xsession import wait_until

NOTE = "Kirjepaperille"


def page_size(pdf: str) -> tuple[float, float]:
    """The first page's width and height in points, as pdfinfo gives them."""
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    match = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.MULTILINE)
    if not match:
        raise AssertionError(f"no page size in pdfinfo's answer:\n{info}")
    return float(match.group(1)), float(match.group(2))


class PrintPaperTest(PrintingTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.printing.run_tool("lpadmin", "-p", cups.QUEUE, "-o", "media-default=iso_a4_210x297mm")
        cls.printing.set_user_options(f"Dest {cups.QUEUE} media=letter,Tray1")

    def test_the_users_letter_and_tray(self):
        self.click(app.TEXT1)
        self.session.type(NOTE)
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        wait_until(lambda: [job for job in self.printing.jobs() if job.documents],
                   "the print service to have the document",
                   on_timeout=self.session.failure_note)
        [job] = self.printing.collect()
        self.assertEqual(job.state, cups.COMPLETED, job)
        sent = self.printing.document_of(job.id)
        self.assertIsNotNone(sent)
        width, height = page_size(sent)
        self.assertAlmostEqual(width, 612, delta=1)
        self.assertAlmostEqual(height, 792, delta=1)
        lines = [line.strip() for page in cups.read_pages(sent) for line in page]
        self.assertIn(NOTE, lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
