"""The X server killed under the program: while it starts (at several
moments: before it connects, while it sets up, as its window maps), while
the user types, while a paste waits for another program, and with the menu
and About windows open. Every time the program ends by itself with status 1
and its message, without a signal, a core file or a sanitizer report; while
it runs, core files are off for it, unless PIKKUMERKKI_CORE_DUMPS asks for
them.
"""

from __future__ import annotations

import os
import re
import subprocess
import threading
import time

from harness.built import built
from harness import display_loss
from harness import pikkumerkki as app
from harness.display_loss import NOT_STARTED, DISPLAY_LOST, DisplayLossTestCase
from harness.pasting import HostileOwner
from harness.rows import tests_per_row

SERVER_KILLED = str(built("SERVER_KILLED", "tests/e2e/libserver_killed.so"))


def preload(library: str) -> str:
    """LD_PRELOAD for that library; AddressSanitizer's runtime must come first."""
    linked = subprocess.run(["ldd", str(app.BINARY)], capture_output=True, text=True).stdout
    asan = re.search(r"(\S*libasan\.so\S*) => (\S+)", linked)
    return f"{asan.group(2)} {library}" if asan else library


# Seconds from the program's start to the server's end.
AT_START = (0.0, 0.02, 0.05, 0.1, 0.2)


def own_crash_handler() -> dict[str, str]:
    """AddressSanitizer keeps a crash for itself unless told to let the
    program's own handler have it."""
    return {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":allow_user_segv_handler=1"}


class DisplayLossTest(DisplayLossTestCase):
    def kill_at_start(self, delay: float) -> None:
        self.launch(own_crash_handler())
        time.sleep(delay)
        self.kill_display()
        self.assert_ends_cleanly((DISPLAY_LOST, NOT_STARTED))

    def test_while_typing(self):
        self.launch_and_wait()
        typing = threading.Thread(target=lambda: self.session.x(
            "xdotool", "type", "--delay", "15", "kymmenen " * 40, check=False), daemon=True)
        typing.start()
        time.sleep(0.6)  # well into the typing
        self.kill_display()
        self.assert_ends_cleanly()
        typing.join(timeout=10)

    def test_while_a_paste_waits_for_another_program(self):
        self.launch_and_wait()
        with HostileOwner(self.session, "never"):
            self.session.key("ctrl+v")
            time.sleep(0.3)  # the paste is on its way, its owner silent
            self.kill_display()
            self.assert_ends_cleanly()

    def kill_at_the_moment(self, moment: str) -> None:
        self.launch({"LD_PRELOAD": preload(SERVER_KILLED), "SERVER_KILLED_AT": moment,
                     "SERVER_KILLED_SERVER": str(self.session.processes[0].pid),
                     **own_crash_handler()})
        # The program had found the server there: it says the display went.
        self.assert_ends_cleanly((DISPLAY_LOST,))

    def test_just_before_qt_connects(self):
        self.kill_at_the_moment("connect")

    def test_while_qt_sets_up_the_screens(self):
        # The moment a kill at about 20 ms sometimes hit: Qt 6.4 crashed on the
        # replies that never came.
        self.kill_at_the_moment("monitors")

    def test_while_qt_sets_up_the_screens_and_the_server_ends_unevenly(self):
        # What a kill at about 20 ms sometimes met under load: Qt's connection
        # ended, and the program's own look at the server still found it.
        self.kill_at_the_moment("monitors-unevenly")

    def test_while_qt_writes_to_the_server(self):
        # A write to the closed connection ended the program by SIGPIPE, without a word.
        self.kill_at_the_moment("monitors-writing")

    def test_with_the_menu_and_about_open(self):
        main = self.launch_and_wait()
        self.open_menu_and_about(main)
        self.kill_display()
        self.assert_ends_cleanly()

    def test_core_files_stay_on_when_asked_for_debugging(self):
        # (AddressSanitizer turns them off for itself, unless told not to.)
        program = self.launch({"PIKKUMERKKI_CORE_DUMPS": "1", "ASAN_OPTIONS": os.environ.get(
            "ASAN_OPTIONS", "") + ":disable_coredump=0"})
        program.wait_for_window(app.MAIN_TITLE)
        self.assertNotEqual(self.core_limit(program.pid), "0")
        self.kill_display()
        self.assert_ends_cleanly()  # and losing the display is still no crash


tests_per_row(DisplayLossTest, {f"at start after {int(delay * 1000)} ms": delay
                                for delay in AT_START}, "kill_at_start")


if __name__ == "__main__":
    display_loss.run()
