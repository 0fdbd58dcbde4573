#!/usr/bin/env bash
# What Debian's hardening flags cost: start-up and typing of the program built
# without them and with them, side by side.
#
#     cmake -S . -B build-plain -G Ninja -DPIKKUMERKKI_HARDENING=OFF -DPIKKUMERKKI_TESTS=OFF
#     cmake --build build-plain
#     bench/hardening.sh build-plain build [ROUNDS]
#
# It builds nothing. ROUNDS (default 3) rounds, each: startup.sh with 10 runs
# on either tree, then typing_bench's typing/ benchmarks of the main window
# (form1) once on either, the order of the trees swapped from round to round.
# Prints the medians over all rounds: start-up as startup.sh measures it, and
# the median keystroke at each note size.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { echo "usage: bench/hardening.sh PLAIN_BUILD HARDENED_BUILD [ROUNDS]" >&2; exit 2; }
plain="$(cd "$1" && pwd)"
hardened="$(cd "$2" && pwd)"
rounds="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for ((round = 0; round < rounds; round++)); do
    order=(plain hardened)
    ((round % 2)) && order=(hardened plain)
    for side in "${order[@]}"; do
        tree=$plain
        [ "$side" = hardened ] && tree=$hardened
        STARTUP_RAW="$work/startup.$side.$round" "$here/startup.sh" "$tree" 10 >/dev/null \
            2>>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
        "$tree/bench/typing_bench" --benchmark_filter='^typing/.*/form1/' \
            --benchmark_format=json --benchmark_out="$work/typing.$side.$round.json" \
            >/dev/null 2>>"$work/errors"
    done
done

/usr/bin/python3 - "$work" "$rounds" <<'PYTHON'
import json, statistics, sys
from pathlib import Path

work, rounds = Path(sys.argv[1]), int(sys.argv[2])
sides = ("plain", "hardened")


def startup(side, field):
    values = []
    for round in range(rounds):
        for line in (work / f"startup.{side}.{round}").read_text().splitlines():
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            if fields.get("program") == "pikkumerkki" and field in fields:
                values.append(float(fields[field]))
    return statistics.median(values), len(values)


print(f"Start-up of pikkumerkki, median of {rounds} x 10 runs")
print("| | without hardening | with hardening | ratio |\n|---|---:|---:|---:|")
for field, name, scale, unit in (("map_ms", "exec to map", 1, "ms"),
                                 ("paint_ms", "exec to first paint", 1, "ms"),
                                 ("cpu_ms", "CPU to paint", 1, "ms"),
                                 ("rss_kib", "resident", 1024, "MiB"),
                                 ("private_dirty_kib", "private dirty", 1024, "MiB")):
    (a, _), (b, _) = (startup(side, field) for side in sides)
    print(f"| {name} | {a / scale:.1f} {unit} | {b / scale:.1f} {unit} | {b / a:.2f} |")

typing = {side: {} for side in sides}
for side in sides:
    for round in range(rounds):
        for bench in json.loads((work / f"typing.{side}.{round}.json").read_text())["benchmarks"]:
            typing[side].setdefault(bench["name"].split("/manual_time")[0], []).append(
                bench["median_us"])
print(f"\nTyping in the main window, median keystroke, median of {rounds} runs")
print("| benchmark | without hardening | with hardening | ratio |\n|---|---:|---:|---:|")
for name in typing["plain"]:
    a, b = (statistics.median(typing[side][name]) for side in sides)
    print(f"| {name} | {a:.0f} µs | {b:.0f} µs | {b / a:.2f} |")
PYTHON
