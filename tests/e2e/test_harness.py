"""The session harness itself: sessions are private and leave nothing
running, their programs see the session's fonts and no other, a Wayland
session's XWayland takes a display no other server holds, a failed wait
keeps its screenshots, and the resize attempts that the main window must
withstand do resize an ordinary window (so those tests cannot pass by doing
nothing)."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import fonts
from harness import pikkumerkki as app
from harness.built import sanitized
from harness.processes import Artefacts
from harness.rows import tests_per_row
from harness.xsession import RESIZE_ATTEMPTS, XSession, XSessionTestCase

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


class FontsTest(unittest.TestCase):
    def fonts_seen(self, session: XSession) -> tuple[list[str], str]:
        """The font files a program of the session can use, and its sans-serif."""
        listed = session.x("fc-list", "--format", "%{file}\n").split()
        return sorted(listed), session.x("fc-match", "--format", "%{family}", "sans-serif")

    def test_a_session_sees_its_fonts_and_no_other(self):
        # A machine's own settings are not the session's.
        os.environ["FONTCONFIG_FILE"] = "/nonexistent/fonts.conf"
        self.addCleanup(os.environ.pop, "FONTCONFIG_FILE")
        with XSession() as session:
            files, sans = self.fonts_seen(session)
        dejavu = "/usr/share/fonts/truetype/dejavu/"
        self.assertEqual(files, [dejavu + name for name in (
            "DejaVuSans-Bold.ttf", "DejaVuSans.ttf", "DejaVuSansMono-Bold.ttf",
            "DejaVuSansMono.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif.ttf")])
        self.assertEqual(sans, "DejaVu Sans")

    def test_the_desktop_fonts_are_those_of_a_desktop(self):
        missing = fonts.missing_packages("desktop")
        if missing:
            self.skipTest(f"not installed: {' '.join(missing)}")
        with XSession(fonts="desktop") as session:
            files, sans = self.fonts_seen(session)
        self.assertEqual(sans, "Noto Sans")
        for font in ("NotoColorEmoji.ttf", "NotoSansCJK-Regular.ttc", "NimbusSans-Regular.otf",
                     "DroidSansFallbackFull.ttf", "DejaVuSans.ttf"):
            self.assertIn(font, [Path(file).name for file in files])
        self.assertFalse([file for file in files if "ExtraLight" in file])  # fonts-dejavu-extra


# Run in a mount namespace of its own, where every X display number from 0 to
# 32 has a socket left behind by a server that is gone (owned by root, so
# that nobody, sway's user, cannot remove it): the Wayland session still gets
# an XWayland that answers, and every socket is still there.
_LEFT_BEHIND = """
import socket, subprocess, sys
from pathlib import Path
from harness.waylandsession import WaylandSession
for number in range(33):
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(f"/tmp/.X11-unix/X{number}")
    sock.close()
with WaylandSession() as session:
    subprocess.run(["xdpyinfo"], env={**session.env, **session.xwayland_env()},
                   check=True, capture_output=True, timeout=20)
left = sorted(int(p.name[1:]) for p in Path("/tmp/.X11-unix").glob("X*"))
sys.exit(0 if left == list(range(33)) else f"sockets left: {left}")
"""


class WaylandDisplayTest(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "sway runs as the caller: it removes its own sockets")
    def test_xwayland_gets_a_display_no_server_holds(self):
        done = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
             'mount -t tmpfs -o mode=1777 left-behind /tmp/.X11-unix && exec "$@"', "sh",
             sys.executable, "-B", "-c", _LEFT_BEHIND],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])


class CrashTest(XSessionTestCase):
    def crash_leaves_its_stack_and_no_note(self, crash: signal.Signals):
        if crash == signal.SIGSEGV and sanitized(app.BINARY):
            self.skipTest("AddressSanitizer takes a fault itself, and logs its stack")
        program = self.start([str(app.BINARY)], app.MAIN_TITLE)
        program.window.wait_active()
        self.session.type("salainen muistiinpano")
        artefacts = self.session.artefacts
        os.kill(program.pid, crash)
        self.assertEqual(program.wait_exit(), -crash)
        folder = artefacts.save()
        self.assertEqual(artefacts.backtraces, [folder / f"backtrace-{program.pid}.txt"])
        backtrace = artefacts.backtraces[0].read_text()
        self.assertTrue(backtrace.startswith(f"signal {int(crash)}\n"), backtrace)
        # The program's own frames by function, file and line.
        self.assertRegex(backtrace, r"#\d+ main at \S*/app/main\.cpp:\d+", backtrace)
        self.assertIn("QCoreApplication::exec()", backtrace)
        for trace in (self.session.crashes / f"crash-{program.pid}.txt", artefacts.backtraces[0]):
            self.assertNotIn(b"salainen", trace.read_bytes())


tests_per_row(CrashTest, {f"a {crash.name} leaves its stack and no note": crash
                          for crash in (signal.SIGSEGV, signal.SIGABRT)},
              "crash_leaves_its_stack_and_no_note")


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
