"""One notebook per user session: a second start of Pikkumerkki brings the
running one's main window forward and ends with status 0, under openbox and
under sway; without a session bus every start runs on its own, as before;
and the running one answers its own user only.

Each class has a private session bus. Under sway the second start comes with
an activation token from the compositor, as a launcher starts a program
(sway 1.7's own exec gives none); what sway then does is its setting
focus_on_window_activation: by default it marks the window urgent, with
'focus' it gives it the focus.
"""

from __future__ import annotations

import os
import pwd
import re
import subprocess
import unittest

import pikkumerkki as app
from pikkumerkki import BINARY, MainWindowTestCase
from sessionbus import SessionBus
from waylandsession import UNPRIVILEGED_USER, WaylandTestCase
from xsession import XSessionTestCase, wait_until

APP_ID = "fi.talvoro.Pikkumerkki"
OBJECT_PATH = "/fi/talvoro/Pikkumerkki"
ACTIVATION_TOKEN = os.environ.get("ACTIVATION_TOKEN", "build/tests/e2e/activation_token")
PROMPTLY = 5.0  # seconds: a second start ends at once, this is only an upper bound


def second_start(session, env: dict[str, str]) -> subprocess.CompletedProcess:
    """Starts the program again with that environment and waits for it to end."""
    process = session.spawn([str(BINARY)], env={**session.private_home("second"), **env},
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        output, _ = process.communicate(timeout=PROMPTLY)
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
        raise AssertionError(session.failure_note(
            f"the second start still ran {PROMPTLY:g} s later: {output!r}")) from None
    return subprocess.CompletedProcess(process.args, process.returncode, output)


class OpenboxTest(MainWindowTestCase):
    bus: SessionBus

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus = cls.enterClassContext(SessionBus(cls.session))

    def setUp(self) -> None:
        XSessionTestCase.setUp(self)
        self.program = self.start([str(BINARY)], app.MAIN_TITLE, env=self.bus.env)
        self.window = self.program.window
        self.wait_page(1, "the start")
        self.window.wait_active()
        self.session.type("Ensimmäinen")  # this notebook's note, to know it again
        self.wait_text(1, "typing")

    def assertBroughtForward(self) -> None:
        done = second_start(self.session, self.bus.env)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.window.wait_active()
        self.assertTrue(self.window.viewable())
        self.assertEqual(self.session.find_windows(app.MAIN_TITLE), [self.window])
        stacking = re.findall(r"0x[0-9a-f]+",
                              self.session.property("root", "_NET_CLIENT_LIST_STACKING") or "")
        self.assertEqual(int(stacking[-1], 16), int(self.window.id, 16), "not on top")
        self.wait_text(1, "the second start")  # the same notebook, its note kept
        self.assertTrue(self.program.running())

    def test_a_second_start_restores_the_minimized_window(self):
        self.session.x("xdotool", "windowminimize", self.window.id)
        wait_until(lambda: not self.window.viewable(), "the window to be minimized")
        self.assertBroughtForward()

    def test_a_second_start_raises_the_window_from_behind_another(self):
        other = self.enterContext(self.session.program(
            ["xmessage", "-geometry", "+150+100", "Toinen ohjelma"], "xmessage"))
        other.window.wait_active()
        self.assertBroughtForward()

    def test_without_a_session_bus_each_start_runs_on_its_own(self):
        alone = self.enterContext(self.session.program([str(BINARY)], app.MAIN_TITLE))
        self.assertTrue(alone.window.viewable())
        self.assertEqual(len(self.session.find_windows(app.MAIN_TITLE)), 2)
        self.assertTrue(self.program.running())

    def test_only_its_own_user_reaches_the_running_program(self):
        # A bus that lets in other users too: the program itself must say no.
        if os.geteuid() != 0:
            self.skipTest("only root can call as another user")
        open_bus = self.enterContext(SessionBus(self.session, other_users=True))
        self.session.tmp.chmod(0o711)  # the other user reaches the bus's socket
        on_open_bus = self.enterContext(self.session.program(
            [str(BINARY)], app.MAIN_TITLE, env=open_bus.env))
        call = ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", OBJECT_PATH,
                "--method", "org.freedesktop.Application.Activate", "{}"]
        user = pwd.getpwnam(UNPRIVILEGED_USER)
        env = {**self.session.env, **open_bus.env, "HOME": "/"}
        stranger = subprocess.run(
            ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
             "--", *call], env=env, capture_output=True, text=True, timeout=PROMPTLY)
        self.assertNotEqual(stranger.returncode, 0, stranger.stdout)
        self.assertIn("AccessDenied", stranger.stderr)
        own = subprocess.run(call, env=env, capture_output=True, text=True, timeout=PROMPTLY)
        self.assertEqual(own.returncode, 0, own.stderr)
        # Nothing but the window: no file is opened, whatever a caller asks.
        opened = subprocess.run(
            ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", OBJECT_PATH,
             "--method", "org.freedesktop.Application.Open", f"['file://{BINARY}']", "{}"],
            env=env, capture_output=True, text=True, timeout=PROMPTLY)
        self.assertNotEqual(opened.returncode, 0, opened.stdout)
        self.assertTrue(on_open_bus.running())


class SwayTest(WaylandTestCase):
    bus: SessionBus

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus = cls.enterClassContext(SessionBus(cls.session))

    def setUp(self) -> None:
        super().setUp()
        self.env = {**self.session.native_env(), **self.bus.env}
        self.program = self.start([str(BINARY)], app.MAIN_TITLE, env=self.env)
        self.window = self.program.window
        self.window.wait_focused()
        # Another program's window, which takes the focus.
        other = self.start([str(BINARY)], app.MAIN_TITLE, env=self.session.native_env())
        other.window.wait_focused()

    def second_start_with_token(self) -> None:
        token = self.session.run(ACTIVATION_TOKEN, APP_ID).strip()
        self.assertTrue(token)
        done = second_start(self.session, {**self.env, "XDG_ACTIVATION_TOKEN": token})
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertTrue(self.program.running())
        self.assertEqual(len(self.session.find_windows(app.MAIN_TITLE, self.program.pid)), 1)

    def test_by_default_sway_marks_the_window_urgent(self):
        self.second_start_with_token()
        wait_until(lambda: self.window.view()["urgent"], "sway to mark the window urgent",
                   on_timeout=self.session.failure_note)

    def test_when_sway_lets_windows_take_the_focus_it_has_it(self):
        self.session.command("focus_on_window_activation focus")
        self.addCleanup(self.session.command, "focus_on_window_activation urgent")
        self.second_start_with_token()
        self.window.wait_focused()


if __name__ == "__main__":
    unittest.main(verbosity=2)
