"""The X session harness itself: sessions are private and leave nothing
running, a failed wait keeps its screenshots, and the resize attempts that
the main window must withstand do resize an ordinary window (so those tests
cannot pass by doing nothing)."""

from __future__ import annotations

import os
import tempfile
import unittest
from pathlib import Path

from harness.xsession import RESIZE_ATTEMPTS, Artefacts, XSession, XSessionTestCase

RESIZABLE = ["xmessage", "-geometry", "200x100+100+100", "resizable"]


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class SessionTest(unittest.TestCase):
    def test_sessions_are_private_and_leave_nothing_running(self):
        with XSession() as first, XSession() as second:
            self.assertNotEqual(first.display, second.display)
            with first.program(RESIZABLE, "xmessage") as program:
                self.assertEqual(second.find_windows("xmessage"), [])
                pids = [process.pid for process in first.processes] + [program.pid]
                self.assertTrue(all(alive(pid) for pid in pids))
            self.assertFalse(alive(program.pid))
            folder = first.tmp
        self.assertEqual([pid for pid in pids if alive(pid)], [])
        self.assertFalse(folder.exists())

    def test_failed_wait_keeps_screenshots_and_names_their_folder(self):
        with tempfile.TemporaryDirectory() as artefacts, XSession() as session:
            session.artefacts = Artefacts(Path(artefacts) / "a_test")
            with self.assertRaises(AssertionError) as failure:
                session.wait_for_screen(lambda shot: False, "the impossible", timeout=0.2)
            message = str(failure.exception)
            self.assertIn("the impossible", message)
            self.assertIn(str(session.artefacts.folder), message)
            self.assertTrue(list(session.artefacts.folder.glob("*.png")))


class ResizeAttemptsTest(XSessionTestCase):
    def test_each_attempt_resizes_a_resizable_window(self):
        for name, resize in RESIZE_ATTEMPTS.items():
            with self.subTest(name), self.session.program(RESIZABLE, "xmessage") as program:
                window = program.window
                before = window.geometry()
                resize(window)
                self.session.sync_window_manager()
                after = window.geometry()
                self.assertGreaterEqual(after.width, before.width + 80, f"{before} -> {after}")
                self.assertGreaterEqual(after.height, before.height + 60, f"{before} -> {after}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
