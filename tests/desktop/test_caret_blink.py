"""The caret blinks as the desktop says: at Qt's rate, and, where the desktop
ends the blinking after a while without input (GTK's gtk-cursor-blink-timeout,
which a GNOME desktop publishes in its settings portal), it stops then and
stays shown, until the next input starts it again. Without such a setting it
stops after GTK's default of 10 s, as GTK programs do. Read from screenshots
of the note box."""

from __future__ import annotations

import subprocess
import sys
import time
import unittest
from pathlib import Path

from harness import pikkumerkki as app
from harness.accessibility_case import AccessibilityTestCase
from harness.processes import stop

PORTAL = Path(__file__).resolve().parents[1] / "harness" / "desktopportal.py"
TIMEOUT = 2  # seconds of blinking the desktop allows here
GTK_DEFAULT = 10  # seconds of blinking where the desktop names none


class Blinking:
    """Looks at the caret of the program the test started."""

    def looks(self, seconds: float) -> list[bytes]:
        """The note box's pictures over that long."""
        pictures = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pictures.append(self.program.window.screenshot("blink").crop(app.TEXT_AREA).tobytes())
        return pictures

    def assertBlinks(self, pictures: list[bytes]) -> None:
        self.assertGreaterEqual(len(set(pictures)), 2, "the caret does not blink")

    def start_typing(self) -> None:
        self.program.window.wait_active()
        self.session.type("abc")
        self.program.window.wait_for(lambda shot: app.text_lines(shot), "the typed text")


class CaretBlinkTimeoutTest(Blinking, AccessibilityTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.portal = subprocess.Popen(
            [sys.executable, "-B", str(PORTAL), cls.bus.address, str(TIMEOUT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
        cls.addClassCleanup(stop, cls.portal)
        assert cls.portal.stdout.readline().strip() == "ready"

    def test_the_caret_stops_blinking_when_the_desktop_says(self):
        self.start_typing()
        typed = time.monotonic()
        blinking = self.looks(1.2)
        self.assertBlinks(blinking)
        time.sleep(max(0.0, typed + TIMEOUT + 0.6 - time.monotonic()))
        resting = self.looks(1.5)
        self.assertEqual(len(set(resting)), 1, "the caret still blinks after the desktop's time")
        # It rests shown: the picture with the most ink of the blinking ones.
        ink = lambda picture: sum(1 for i in range(0, len(picture), 3)  # noqa: E731
                                  if picture[i:i + 3] != bytes(app.YELLOW))
        self.assertEqual(ink(resting[0]), max(ink(picture) for picture in blinking))
        # Input wakes it again.
        self.session.key("Left")
        self.assertBlinks(self.looks(1.2))

    def announce(self, value: str) -> None:
        self.portal.stdin.write(f"{value}\n")
        self.portal.stdin.flush()

    def test_a_changed_setting_is_followed(self):
        self.start_typing()
        time.sleep(1.5)  # the program has read the setting (1 s after its start)
        # The value announced, and whether the caret still blinks after the
        # TIMEOUT the desktop said before: a longer time or none (GTK's
        # largest) is followed; a value GTK does not take (below 1 s, no
        # number) leaves the setting as it was.
        cases = [("8", True), ("2147483647", True), ("-5", False), ("0", False),
                 ("soon", False)]
        for value, blinks in cases:
            with self.subTest(value=value):
                self.announce(str(TIMEOUT))
                self.announce(value)
                time.sleep(0.3)
                self.session.key("Left")  # input: the time counts from here
                time.sleep(TIMEOUT + 0.6)
                pictures = self.looks(1.2)
                if blinks:
                    self.assertBlinks(pictures)
                else:
                    self.assertEqual(len(set(pictures)), 1, "the caret still blinks")
        self.announce(str(TIMEOUT))


class CaretBlinksOnTest(Blinking, app.MainWindowTestCase):
    """A desktop with no session bus at all, hence no portal."""

    def test_without_a_desktop_setting_the_caret_stops_after_gtks_default(self):
        self.start_typing()
        typed = time.monotonic()
        time.sleep(TIMEOUT + 1)
        blinking = self.looks(1.2)
        self.assertBlinks(blinking)
        time.sleep(max(0.0, typed + GTK_DEFAULT + 0.6 - time.monotonic()))
        resting = self.looks(1.2)
        self.assertEqual(len(set(resting)), 1, "the caret still blinks after GTK's 10 s")
        self.assertIn(resting[0], blinking, "the caret does not rest as it blinked")


if __name__ == "__main__":
    unittest.main(verbosity=2)
