"""The stacks of the program's crashes under test.

A session names a folder of its own in PIKKUMERKKI_CRASH_TRACE: a program
that crashes there writes the return addresses of the thread that crashed
and its memory map to crash-PID.txt (session/crashtrace.h). symbolized()
turns that into a backtrace of functions, files and lines (addr2line on the
program's own debugging information; the exported names of the system's
libraries), which a failed test keeps beside its screenshots.
"""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

# A frame as backtrace_symbols_fd writes it: "/path/lib.so(symbol+0x1f)[0x7f...]".
_FRAME = re.compile(r"^(?P<module>[^(\[]*)\((?P<symbol>[^)+]*)(?:\+0x[0-9a-f]+)?\)\s*"
                    r"\[(?P<address>0x[0-9a-f]+)\]$")
_MAP = re.compile(r"^(?P<start>[0-9a-f]+)-[0-9a-f]+ \S+ (?P<offset>[0-9a-f]+) \S+ \d+\s+(?P<path>/.*)$")


def _bases(maps: list[str]) -> dict[str, int]:
    """Where each file is loaded: the start of its mapping at file offset 0."""
    bases: dict[str, int] = {}
    for line in maps:
        found = _MAP.match(line)
        if found and int(found["offset"], 16) == 0:
            bases.setdefault(os.path.realpath(found["path"]), int(found["start"], 16))
    return bases


def _addr2line(module: str, offsets: list[int]) -> dict[int, list[str]]:
    """Each offset's function and place, inlined calls first: ["f at a.cpp:3", ...]."""
    try:
        done = subprocess.run(["addr2line", "-a", "-C", "-f", "-i", "-e", module,
                               *(hex(offset) for offset in offsets)],
                              capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return {}
    places: dict[int, list[str]] = {}
    current = None
    lines = done.stdout.splitlines()
    index = 0
    while index < len(lines):
        line = lines[index]
        if re.fullmatch(r"0x[0-9a-f]+", line):
            current = int(line, 16)
            places[current] = []
            index += 1
            continue
        function = line
        place = lines[index + 1] if index + 1 < len(lines) else "??:0"
        index += 2
        # Only a place the debugging information names: a library without
        # it gets the nearest name addr2line finds, which may be another's.
        if current is not None and not place.startswith("??"):
            places[current].append(f"{function} at {place.split(' (discriminator')[0]}")
    return places


def _demangled(names: list[str]) -> list[str]:
    try:
        done = subprocess.run(["c++filt", *names], capture_output=True, text=True, timeout=30)
        return done.stdout.splitlines() if done.returncode == 0 else names
    except (OSError, subprocess.TimeoutExpired):
        return names


def symbolized(trace: str) -> str:
    """The backtrace a crash file holds, one frame a line, innermost first."""
    lines = trace.splitlines()
    signal = next((line.split()[1] for line in lines if line.startswith("signal ")), "?")
    stack = lines[lines.index("stack") + 1:lines.index("maps")] if "maps" in lines else []
    bases = _bases(lines[lines.index("maps") + 1:] if "maps" in lines else [])
    frames = [found for found in map(_FRAME.match, stack) if found]
    modules = [os.path.realpath(frame["module"]) for frame in frames]
    # Return addresses point after their call: the call is a byte before.
    wanted: dict[str, list[int]] = {}
    for frame, module in zip(frames, modules):
        address = int(frame["address"], 16)
        if module in bases:
            wanted.setdefault(module, []).append(address - bases[module] - 1)
    places = {module: _addr2line(module, offsets) for module, offsets in wanted.items()}
    symbols = _demangled([frame["symbol"] or "??" for frame in frames])
    out = [f"signal {signal}"]
    for number, (frame, module, symbol) in enumerate(zip(frames, modules, symbols)):
        address = int(frame["address"], 16)
        offset = address - bases[module] - 1 if module in bases else None
        found = places.get(module, {}).get(offset, []) if offset is not None else []
        where = f"{Path(module).name}+{offset:#x}" if offset is not None else module
        if found:
            out += [f"#{number} {found[0]} ({where})"]
            out += [f"    (inlined) {call}" for call in found[1:]]
        else:
            out.append(f"#{number} {symbol} in {where}")
    return "\n".join(out) + "\n"


def traces(folder: Path) -> dict[int, Path]:
    """The crash files in the folder, by the crashed process's id."""
    return {int(path.stem.split("-")[1]): path for path in folder.glob("crash-*.txt")
            if path.stem.split("-")[1].isdigit()}
