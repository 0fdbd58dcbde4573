#!/usr/bin/env python3
"""What ten notes of 10 MiB cost the real program in memory, in a real session:

    bench/memory.py [BUILD_DIR] [ROUNDS]

Under Xvfb and openbox, as a user starts it, the program gets a note of
10 MiB (its UTF-8 size; lines of Finnish words) pasted with Ctrl+V on each
of its ten pages from another program that offers it as the clipboard
(tests/e2e/clipboard_owner), "abc" typed after each; then the pages are
turned through with the arrow keys, back to page 1 with a Backspace on each
page and forward again, ROUNDS times (2 unless told). Resident memory is read
from /proc: the idle program's before the first paste, and the peak
(VmHWM) over the whole session, over the paging alone (the peak set back
once the notes are in), and at the end; each above the idle program, as a
multiple of the 100 MiB of notes.

Needs the build's pikkumerkki and tests/e2e/clipboard_owner (a build with
tests, the default), Xvfb and openbox. About a minute.
"""

from __future__ import annotations

import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))  # the test harness
from harness.xsession import XSession, wait_until  # noqa: E402

NOTE_BYTES = 10 << 20
PAGES = 10
TICK = os.sysconf("SC_CLK_TCK")
WORDS = ("osta maitoa leipää soita äidille huomenna kokous muista kahvia lasku eräpäivä "
         "perjantai hammaslääkäri auto katsastus kirjasto sauna lämmin postipaketti").split()


def note(page: int) -> str:
    """Lines of words, exactly NOTE_BYTES long in UTF-8; each page's differ."""
    rng = random.Random(page)
    out, size = [], 0
    while True:
        word = rng.choice(WORDS) + ("\n" if rng.randrange(7) == 0 else " ")
        length = len(word.encode())
        if size + length > NOTE_BYTES:
            break
        out.append(word)
        size += length
    return "".join(out) + "x" * (NOTE_BYTES - size)


def status(pid: int) -> dict[str, float]:
    """VmRSS and VmHWM in MiB."""
    values = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("VmRSS", "VmHWM"):
            values[name] = int(rest.split()[0]) / 1024
    return values


def cpu_ms(pid: int) -> float:
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total * 1000 / TICK


def quiet(pid: int) -> bool:
    """Less than 10 % of a processor over 200 ms."""
    before = cpu_ms(pid)
    time.sleep(0.2)
    return cpu_ms(pid) - before < 20


def main() -> int:
    args = sys.argv[1:]
    build = Path(args.pop(0) if args else "build").resolve()
    rounds = int(args.pop(0)) if args else 2
    owner = build / "tests" / "e2e" / "clipboard_owner"
    argv = [str(build / "app" / "pikkumerkki")]
    with tempfile.TemporaryDirectory(prefix="memory-") as folder, XSession() as session, \
            session.program(argv, "Talvoro Pikkumerkki 1.0") as program:
        program.window.wait_active()
        pid = program.pid
        wait_until(lambda: quiet(pid), "the program to rest")
        idle = status(pid)["VmRSS"]
        for page in range(PAGES):
            if page:
                session.key("Right")
            path = Path(folder) / f"note-{page}.txt"
            path.write_text(note(page), encoding="utf-8")
            clipboard = subprocess.Popen([str(owner), str(path)], env=session.env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                clipboard.stdout.readline()
                session.key("ctrl+v")
                time.sleep(0.3)
                wait_until(lambda: quiet(pid), "the paste to be done", timeout=120)
            finally:
                clipboard.terminate()
                clipboard.wait()
            path.unlink()
            session.type("abc")
            wait_until(lambda: quiet(pid), "the typing to be done")
        filled = status(pid)
        Path(f"/proc/{pid}/clear_refs").write_text("5")  # the peak starts again from here
        for _ in range(rounds):
            for _ in range(PAGES - 1):
                session.key("Left")
                session.key("BackSpace")
                wait_until(lambda: quiet(pid), "the turn to be done")
            for _ in range(PAGES - 1):
                session.key("Right")
                wait_until(lambda: quiet(pid), "the turn to be done")
        end = status(pid)

    notes = PAGES * NOTE_BYTES / (1 << 20)
    rows = [("idle", idle), ("with the ten notes, pasted and typed on", filled["VmRSS"]),
            ("peak of the whole session", max(filled["VmHWM"], end["VmHWM"])),
            (f"peak while paging ({rounds} rounds)", end["VmHWM"]), ("at the end", end["VmRSS"])]
    print("| resident memory | MiB | above idle | ÷ the notes |\n|---|---:|---:|---:|")
    for name, value in rows:
        above = value - idle
        print(f"| {name} | {value:.1f} | {above:+.1f} | {above / notes:.2f} |"
              if name != "idle" else f"| {name} | {value:.1f} | | |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
