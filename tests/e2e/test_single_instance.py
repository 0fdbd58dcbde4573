"""One notebook per user session: a second start of Pikkumerkki brings the
running one's main window forward and ends with status 0, under openbox and
under sway; without a session bus every start runs on its own, as before;
and the running one answers its own user only. A running one that does not
answer (stopped here, as one busy for long looks from outside) gets no second
notebook beside it: the second start says so, and the window comes forward
once it answers.

Each class has a private session bus. Under sway the second start comes with
an activation token from the compositor, as a launcher starts a program
(sway 1.7's own exec gives none); what sway then does is its setting
focus_on_window_activation: by default it marks the window urgent, with
'focus' it gives it the focus. Without a token (a start from a terminal)
nothing comes forward: Qt 6.4 then asks for activation only for a window
that already has the focus, and has no way to mark a window urgent there.
"""

from __future__ import annotations

import contextlib
import os
import pwd
import re
import signal
import subprocess
import unittest

from harness.built import built
from harness import pikkumerkki as app
from harness.pikkumerkki import BINARY, MainWindowTestCase
from harness.sessionbus import SessionBus
from harness.waylandsession import UNPRIVILEGED_USER, WaylandTestCase
from harness.xsession import Program, Window, XSessionTestCase, wait_until

APP_ID = "fi.talvoro.Pikkumerkki"
OBJECT_PATH = "/fi/talvoro/Pikkumerkki"
ACTIVATION_TOKEN = str(built("ACTIVATION_TOKEN", "tests/e2e/activation_token"))
PROMPTLY = 5.0  # seconds: a second start ends at once, this is only an upper bound
NOTICE_TITLE = "Pikkumerkki ei vastaa"  # what a second start says of a silent one


# A program that holds the name and answers no call of Pikkumerkki's: GDBus
# answers each with an error, as there is no such object.
NAME_HOLDER = """
import sys
from gi.repository import Gio, GLib
loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, sys.argv[1], Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                 None, lambda *_: print("held", flush=True), lambda *_: loop.quit())
loop.run()
"""


def begin_second_start(session, env: dict[str, str]) -> subprocess.Popen:
    return session.spawn([str(BINARY)], env={**session.private_home("second"), **env},
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def second_start(session, env: dict[str, str],
                 process: subprocess.Popen | None = None) -> subprocess.CompletedProcess:
    """Starts the program again with that environment (or takes that start)
    and waits for it to end."""
    process = process or begin_second_start(session, env)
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

    def assertBroughtForward(self, process: subprocess.Popen | None = None) -> None:
        """A second start (that one, or a new one) ends with 0, the first's
        window before the user, with its notebook."""
        done = second_start(self.session, self.bus.env, process)
        self.assertEqual(done.returncode, 0, done.stdout)

        def the_one_window() -> Window | None:
            # Brought from where the window manager had unmapped it, the
            # window is a new one of the same title.
            found = self.session.find_windows(app.MAIN_TITLE)
            return found[0] if len(found) == 1 and found[0].is_active() else None

        self.window = wait_until(the_one_window, "the one main window to be active",
                                 on_timeout=self.session.failure_note)
        self.assertTrue(self.window.viewable())
        self.assertEqual(self.window.desktop(), self.session.current_desktop())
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

    def test_a_second_start_brings_the_window_from_another_desktop(self):
        self.session.x("xdotool", "set_num_desktops", "3")
        self.addCleanup(self.session.x, "xdotool", "set_num_desktops", "1")
        self.session.x("xdotool", "set_desktop_for_window", self.window.id, "2")
        self.session.x("xdotool", "set_desktop", "0")
        wait_until(lambda: self.window.desktop() == 2 and not self.window.viewable(),
                   "the window to be on desktop 2")
        self.assertBroughtForward()
        self.assertEqual(self.session.current_desktop(), 0, "the user was moved")

    # --- a first start that does not answer --------------------------------------

    def stop_first(self) -> None:
        os.kill(self.program.pid, signal.SIGSTOP)
        self.addCleanup(lambda: self.program.running() and os.kill(self.program.pid,
                                                                   signal.SIGCONT))

    def notice_of(self, start: subprocess.Popen) -> Window:
        """The second start's message that the running one does not answer."""

        def look() -> Window | None:
            if start.poll() is not None:
                raise AssertionError(self.session.failure_note(
                    f"the second start ended with {start.returncode} before its message: "
                    f"{start.stdout.read()!r}"))
            found = [w for w in self.session.find_windows(NOTICE_TITLE, visible_only=True)
                     if w.property("_NET_WM_PID") == str(start.pid) and w.managed()]
            return found[0] if found else None

        return wait_until(look, "the second start's message", on_timeout=self.session.failure_note)

    def test_a_first_that_does_not_answer_gets_no_second_notebook(self):
        # Two starts meanwhile: the user answers one message and leaves the other.
        self.stop_first()
        answered, left = (begin_second_start(self.session, self.bus.env) for _ in range(2))
        for start in (answered, left):
            self.addCleanup(start.kill)
        notices = {start: self.notice_of(start) for start in (answered, left)}
        self.assertEqual(self.session.find_windows(app.MAIN_TITLE), [self.window])
        notices[answered].activate()
        self.session.key("Return")
        wait_until(lambda: not notices[answered].viewable(), "the message to be answered")
        self.assertEqual(self.session.find_windows(app.MAIN_TITLE), [self.window])

        os.kill(self.program.pid, signal.SIGCONT)
        self.assertBroughtForward(answered)
        self.assertBroughtForward(left)
        self.assertFalse(notices[left].viewable(), "the message stayed after the answer")

    def test_a_first_that_ends_unanswered_leaves_the_notebook_to_the_second(self):
        self.stop_first()
        start = begin_second_start(self.session, self.bus.env)
        self.addCleanup(start.kill)
        notice = self.notice_of(start)
        os.kill(self.program.pid, signal.SIGKILL)
        self.program.wait_exit()
        second = Program(self.session, start, self.program.log)
        second.window = second.wait_for_window(app.MAIN_TITLE)
        self.assertFalse(notice.viewable())
        second.window.wait_active()
        second.window.wait_for(lambda shot: app.empty_text(shot), "the new notebook's empty note")
        # It holds the name now: the next start brings it forward.
        done = second_start(self.session, self.bus.env)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(self.session.find_windows(app.MAIN_TITLE), [second.window])

    def test_a_holder_of_the_name_that_is_not_this_users_pikkumerkki(self):
        # Neither can come forward, and no notebook of this user's is there:
        # the start runs on its own.
        for holder in ("another user's program", "another program of this user's"):
            with self.subTest(holder), contextlib.ExitStack() as stack:
                as_other = holder.startswith("another user")
                if as_other and os.geteuid() != 0:
                    self.skipTest("only root can run a program as another user")
                bus = stack.enter_context(SessionBus(self.session, other_users=as_other))
                argv = ["/usr/bin/python3", "-c", NAME_HOLDER, APP_ID]
                if as_other:
                    self.session.tmp.chmod(0o711)  # the other user reaches the bus's socket
                    user = pwd.getpwnam(UNPRIVILEGED_USER)
                    argv = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                            "--clear-groups", "--", *argv]
                held = self.session.spawn(argv, env={**bus.env, "HOME": "/"},
                                          stdout=subprocess.PIPE, text=True)
                stack.callback(held.kill)
                self.assertEqual(held.stdout.readline().strip(), "held")
                alone = stack.enter_context(self.session.program(
                    [str(BINARY)], app.MAIN_TITLE, env=bus.env))
                self.assertTrue(alone.window.viewable())
                self.assertIsNone(held.poll())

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

    def start_again(self, with_token: bool = True) -> None:
        env = dict(self.env)
        if with_token:
            env["XDG_ACTIVATION_TOKEN"] = self.session.run(ACTIVATION_TOKEN, APP_ID).strip()
            self.assertTrue(env["XDG_ACTIVATION_TOKEN"])
        done = second_start(self.session, env)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertTrue(self.program.running())
        self.assertEqual(len(self.session.find_windows(app.MAIN_TITLE, self.program.pid)), 1)

    def test_by_default_sway_marks_the_window_urgent(self):
        self.start_again()
        wait_until(lambda: self.window.view()["urgent"], "sway to mark the window urgent",
                   on_timeout=self.session.failure_note)

    def test_without_a_token_it_ends_and_opens_no_second_notebook(self):
        # As from a terminal: sway lets nothing come forward without a
        # token (Qt 6.4 asks for none then), so the window stays where it is.
        self.start_again(with_token=False)
        self.assertFalse(self.window.focused())

    def test_when_sway_lets_windows_take_the_focus_it_has_it(self):
        self.session.command("focus_on_window_activation focus")
        self.addCleanup(self.session.command, "focus_on_window_activation urgent")
        self.start_again()
        self.window.wait_focused()


if __name__ == "__main__":
    unittest.main(verbosity=2)
