"""Pasting as a person pastes: the text offered as the X clipboard by a
program of its own (tests/e2e/clipboard_owner), Ctrl+V in the program under
test, and the paste awaited as a screen reader sees it arrive."""

from __future__ import annotations

import subprocess

from .accessibility import Atspi
from .built import built
from .xsession import XSession, wait_until

CLIPBOARD_OWNER = built("CLIPBOARD_OWNER", "tests/e2e/clipboard_owner")


def paste(session: XSession, note: Atspi.Accessible, text: str, grows_by: int | None = None) -> None:
    """Offers the text as the clipboard, presses Ctrl+V and waits until the
    note box holds that many more characters (the text's length unless told:
    line ends may arrive in fewer)."""
    count = Atspi.Text.get_character_count(note)
    path = session.tmp / "clipboard.txt"
    path.write_text(text, encoding="utf-8")
    owner = subprocess.Popen([str(CLIPBOARD_OWNER), str(path)], env=session.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        if owner.stdout.readline().strip() != b"ready":
            raise AssertionError(f"{CLIPBOARD_OWNER.name} did not take the clipboard")
        session.key("ctrl+v")
        wanted = count + (len(text) if grows_by is None else grows_by)
        wait_until(lambda: Atspi.Text.get_character_count(note) >= wanted,
                   f"a paste of {len(text)} characters", timeout=60,
                   on_timeout=session.failure_note)
    finally:
        owner.terminate()
        owner.communicate()
