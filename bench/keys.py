#!/usr/bin/env python3
"""A key in the middle of a paragraph of 1 MB against a key on an empty note,
measured from outside, as the user sees it:

    bench/keys.py [BUILD_DIR] [KEYS] [--cores LIST]

Two X servers (Xvfb, openbox), each with the real program: one with an empty
note, the other with one paragraph of 1,000,000 characters of words, pasted
with Ctrl+V from another program that offers it as the clipboard
(tests/e2e/clipboard_owner), the caret in its middle (the second half pasted
first, then Ctrl+Home and the first half). bench/keys/key_probe then presses
a letter and BackSpace in turns, KEYS times on each (200 unless told), the
two programs in turns, and times each key from its press to the first
drawing in the window (XTEST and DAMAGE). With --cores the programs run on
those processors only (taskset), as a slower machine has them.

Needs the build's pikkumerkki, bench/keys/key_probe and
tests/e2e/clipboard_owner, Xvfb and openbox. Under a minute.
"""

from __future__ import annotations

import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))  # the test harness
from harness.xsession import XSession, wait_until  # noqa: E402

LENGTH = 1000 * 1000
WORDS = ("osta maitoa leipää soita äidille huomenna kokous muista kahvia lasku eräpäivä "
         "perjantai hammaslääkäri auto katsastus kirjasto sauna lämmin postipaketti").split()


def paragraph() -> str:
    rng = random.Random(7)
    out, size = [], 0
    while size < LENGTH:
        word = rng.choice(WORDS)
        out.append(word)
        size += len(word) + 1
    return " ".join(out)[:LENGTH]


def paste(session: XSession, owner: Path, folder: Path, text: str) -> None:
    path = folder / "paste.txt"
    path.write_text(text, encoding="utf-8")
    clipboard = subprocess.Popen([str(owner), str(path)], env=session.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        clipboard.stdout.readline()
        session.key("ctrl+v")
        time.sleep(1.0)  # the paste arrives; then the window is left alone
    finally:
        clipboard.terminate()
        clipboard.wait()


def main() -> int:
    args = sys.argv[1:]
    cores = None
    if "--cores" in args:
        at = args.index("--cores")
        cores = args[at + 1]
        del args[at:at + 2]
    build = Path(args.pop(0) if args else "build").resolve()
    keys = int(args.pop(0)) if args else 200
    owner = build / "tests" / "e2e" / "clipboard_owner"
    argv = [str(build / "app" / "pikkumerkki")]
    if cores:
        argv = ["taskset", "-c", cores] + argv
    text = paragraph()
    with tempfile.TemporaryDirectory(prefix="keys-") as folder, \
            XSession() as empty_session, XSession() as long_session, \
            empty_session.program(argv, "Talvoro Pikkumerkki 1.0") as empty, \
            long_session.program(argv, "Talvoro Pikkumerkki 1.0") as long:
        for program in (empty, long):
            program.window.wait_active()
        paste(long_session, owner, Path(folder), text[LENGTH // 2:])
        long_session.key("ctrl+Home")
        paste(long_session, owner, Path(folder), text[:LENGTH // 2])
        time.sleep(0.5)
        probe = subprocess.run([str(build / "bench" / "keys" / "key_probe"), "--keys", str(keys),
                                empty_session.env["DISPLAY"], long_session.env["DISPLAY"]],
                               capture_output=True, text=True, timeout=600)
        if probe.returncode != 0:
            print(probe.stderr, file=sys.stderr)
            return 1
    fields = dict(field.split("=") for field in probe.stdout.split())
    print("| a key (a letter and BackSpace in turns) | mean | median |\n|---|---:|---:|")
    print(f"| on an empty note | {float(fields['first_mean_ms']):.3f} ms "
          f"| {float(fields['first_median_ms']):.3f} ms |")
    print(f"| in the middle of a 1 MB paragraph | {float(fields['second_mean_ms']):.3f} ms "
          f"| {float(fields['second_median_ms']):.3f} ms |")
    print(f"| ratio | {float(fields['ratio']):.2f} | {float(fields['median_ratio']):.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
