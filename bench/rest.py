#!/usr/bin/env python3
"""The program at rest: processor time per 10 s, 15 s after the last input,
whatever the notes hold; beside a bare text box (bench/bare_window) holding
the shown note.

    bench/rest.py [BUILD_DIR] [CASE...]

Each side runs in an X server of its own (Xvfb, openbox), started as a user
starts it; the notes are pasted with Ctrl+V from a program that offers them
as the clipboard (tests/e2e/clipboard_owner), as a person pastes them. Then
nothing happens for 15 s, and the processor time of every thread of the
program is read from /proc (schedstat: nanoseconds) over the next 10 s. The
session names no blink timeout (no settings portal, no XSETTINGS): the
program's caret stops blinking 10 s after the last input, as GTK's do; the
bare box's blinks on every 500 ms, as Qt's default has it. The bare box breaks a line anywhere
when the note holds a run of thousands of letters without a space, as the
program's first box did: at words Qt would take hours over it.

Needs the build's pikkumerkki, bench/bare_window and tests/e2e/clipboard_owner
(a build with tests, the default), Xvfb and openbox. About half a minute per
case; the two sides of a case run at the same time.
"""

from __future__ import annotations

import os
import random
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))  # the test harness
from harness.xsession import XSession, wait_until  # noqa: E402

QUIET_AFTER = 15.0  # seconds from the last input to the measurement
MEASURED = 10.0  # seconds measured

WORDS = ("osta maitoa leipää soita äidille huomenna kokous kello kymmenen muista kahvia lasku "
         "eräpäivä perjantai hammaslääkäri auto katsastus kirjasto palauta kirjat").split()


def lines_of_words(length: int, seed: int) -> str:
    rng = random.Random(seed)
    out, size = [], 0
    while size < length:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 9)))
        out.append(line)
        size += len(line) + 1
    return "\n".join(out)[:length]


def words_of(alphabet: list[str], length: int, seed: int) -> str:
    rng = random.Random(seed)
    out, size = [], 0
    while size < length:
        word = "".join(rng.choice(alphabet) for _ in range(rng.randint(2, 8)))
        out.append(word)
        size += len(word) + 1
    return " ".join(out)[:length]


HEBREW = [chr(c) for c in range(0x05D0, 0x05EA)]
ARABIC = [chr(c) for c in range(0x0627, 0x064A)]
EMOJI = [chr(c) for c in range(0x1F600, 0x1F640)] + ["kahvi", "ja", "\u2615"]
MARKS = [chr(c) for c in range(0x0300, 0x036F)]


def marked(length: int, seed: int) -> str:
    rng = random.Random(seed)
    return "".join("a" + "".join(rng.choice(MARKS) for _ in range(8))
                   for _ in range(length // 9))


# Each case: the notes of pages 1, 2, ... (the last one pasted is shown), and
# whether the bare box must break anywhere.
CASES: dict[str, tuple[list[str], bool]] = {
    "shopping_list": (["Osta:\n- maitoa\n- leipää ja voita\n- kahvia\n\nSoita äidille!"], False),
    "line_3MB": (["abcdefghij" * 300_000], True),
    "marks_270kB": ([marked(270_000, 1)], True),
    "short_line_then_1MB_run": (["שלום é \U0001F600\tx\n" + "x" * (1 << 20)], True),
    "right_to_left_400kB": ([words_of(HEBREW + ARABIC, 400_000, 2)], False),
    "emoji_400kB": ([words_of(EMOJI, 400_000, 3)], False),
    "ten_10MiB_notes": ([lines_of_words(10 << 20, page) for page in range(10)], False),
    # One letter with 200,000 marks (400 kB), then the page turned away from
    # and back to and the note clicked in, as a tester found it.
    "one_letter_200k_marks": (["abe" + "\u0301" * 200_000 + "cd\nnext line"], False),
}
TURNED_AND_CLICKED = {"one_letter_200k_marks"}
# Cases the bare box cannot rest with at all: each of its blinks shapes the
# whole letter again, which takes longer than the blink.
WITHOUT_BARE = {"one_letter_200k_marks"}
CLICKED_AT = (120, 30)  # in the window, inside the note box


def cpu_ms(pid: int) -> float:
    """Processor time of every thread so far, to the nanosecond."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
            total += int(stat.read().split()[0])
    return total / 1e6


def quiet(pid: int) -> bool:
    """Less than 10 % of a processor over 300 ms."""
    before = cpu_ms(pid)
    time.sleep(0.3)
    return cpu_ms(pid) - before < 30


def run_side(build: Path, case: str, side: str, notes: list[str], anywhere: bool,
             folder: Path, results: dict) -> None:
    owner = build / "tests" / "e2e" / "clipboard_owner"
    if side == "pikkumerkki":
        argv, title, env = [str(build / "app" / "pikkumerkki")], "Talvoro Pikkumerkki 1.0", {}
    else:
        argv, title = [str(build / "bench" / "bare_window")], "bare_window"
        env = {"BARE_WINDOW_WRAP": "anywhere"} if anywhere else {}
        notes = notes[-1:]  # a bare box holds one note: the one shown
    with XSession() as session, session.program(argv, title, env=env) as program:
        program.window.wait_active()
        for index, note in enumerate(notes):
            if index:
                session.key("Right")  # the next page
            path = folder / f"{side}-{index}.txt"
            path.write_text(note, encoding="utf-8")
            clipboard = subprocess.Popen([str(owner), str(path)], env=session.env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                clipboard.stdout.readline()
                session.key("ctrl+v")
                time.sleep(0.3)
                wait_until(lambda: quiet(program.pid), "the paste to be done", timeout=600)
            finally:
                clipboard.terminate()
                clipboard.wait()
        if case in TURNED_AND_CLICKED:
            if side == "pikkumerkki":
                session.key("Right")  # page 2, and back
                time.sleep(0.3)
                session.key("Left")
                time.sleep(0.3)
            corner = program.window.geometry()
            session.click(corner.x + CLICKED_AT[0], corner.y + CLICKED_AT[1])
            time.sleep(0.3)
            wait_until(lambda: quiet(program.pid), "the click to be done", timeout=600)
        last_input = time.monotonic()
        time.sleep(max(0.0, last_input + QUIET_AFTER - time.monotonic()))
        before = cpu_ms(program.pid)
        time.sleep(MEASURED)
        results[side] = cpu_ms(program.pid) - before


def main() -> int:
    args = sys.argv[1:]
    build = Path(args.pop(0) if args and not args[0] in CASES else "build").resolve()
    chosen = args or list(CASES)
    print(f"| notes | pikkumerkki | bare box |\n|---|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="rest-") as folder:
        for name in chosen:
            notes, anywhere = CASES[name]
            results: dict[str, float] = {}
            threads = [threading.Thread(target=run_side,
                                        args=(build, name, side, notes, anywhere, Path(folder),
                                              results))
                       for side in ("pikkumerkki", "bare_window")
                       if side == "pikkumerkki" or name not in WITHOUT_BARE]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            cells = [f"{results[side]:.2f} ms" if side in results
                     else "not measured" if name in WITHOUT_BARE else "failed"
                     for side in ("pikkumerkki", "bare_window")]
            print(f"| {name} | {cells[0]} | {cells[1]} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
