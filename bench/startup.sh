#!/usr/bin/env bash
# Start-up of Pikkumerkki beside bare_window (the same widgets, no logic) and,
# when it is installed, xpad (a GTK 3 note pad) as a peer.
#
#     bench/startup.sh [BUILD_DIR [RUNS]]
#
# BUILD_DIR defaults to build (beside this folder's parent), RUNS to 20. It
# builds nothing: build first (cmake --build BUILD_DIR). It starts an Xvfb of
# its own (-noreset, no window manager), runs each program once untimed to warm
# the caches, then RUNS rounds of every program in turn (the order rotating
# from round to round), each run with a fresh HOME and XDG_RUNTIME_DIR and an
# environment of only PATH, LANG, DISPLAY, HOME and XDG_RUNTIME_DIR. Each run
# is timed by startup_probe, and the table shows medians with the lower and
# upper quartiles. STARTUP_RAW=FILE keeps every run's line in FILE.
# STARTUP_SESSION_BUS=1 gives every run a session bus, as on a desktop (a
# private dbus-daemon, started once): the programs that look for one find it.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-20}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "startup.sh: RUNS must be a positive number" >&2; exit 2; }
build="$(cd "$build" 2>/dev/null && pwd)" || { echo "startup.sh: no build folder ${1:-build}" >&2; exit 2; }

probe="$build/bench/startup/startup_probe"
for binary in "$probe" "$build/app/pikkumerkki" "$build/bench/bare_window"; do
    [ -x "$binary" ] || { echo "startup.sh: $binary is missing; build first: cmake --build $build" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "startup.sh: Xvfb is not installed (Debian: xvfb)" >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
bus_pid=""
cleanup() {
    if [ -n "$bus_pid" ]; then
        kill "$bus_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own: -displayfd picks a free display and tells us which;
# -noreset keeps it from resetting (a 30 to 70 ms wait) whenever its last
# client leaves.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$work/display" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

bus=()
if [ "${STARTUP_SESSION_BUS:-0}" = 1 ]; then
    command -v dbus-daemon >/dev/null || { echo "startup.sh: dbus-daemon is not installed (Debian: dbus-daemon)" >&2; exit 2; }
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus-address" 4>"$work/bus-pid"
    bus_pid="$(head -n1 "$work/bus-pid")"
    bus=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus-address")")
fi

programs=(pikkumerkki bare_window)
if command -v xpad >/dev/null; then
    programs+=(xpad)
else
    echo "startup.sh: xpad is not installed (Debian: xpad); measuring without it" >&2
fi

# xpad in a fresh home opens its help first, and with its tray on and no tray
# to dock into it shows no note; it rewrites these files, so each run gets them anew.
xpad_home() {
    local config="$1/.config/xpad"
    mkdir -p "$config"
    printf '%s\n' 'tray_enabled 0' 'autostart_wait_systray 0' 'autostart_delay 0' \
        'autostart_new_pad 0' 'autostart_display_pads 2' >"$config/default-style"
    printf '%s\n' 'width 256' 'height 280' 'hidden 0' 'content content-AAAAAA' \
        >"$config/info-AAAAAA"
    printf '%s\n' 'Muistilappu' 'osta maitoa' >"$config/content-AAAAAA"
}

command_of() {
    case "$1" in
    pikkumerkki) echo "$build/app/pikkumerkki" ;;
    bare_window) echo "$build/bench/bare_window" ;;
    xpad) command -v xpad ;;
    esac
}

# One timed run: prints the probe's line, or nothing when the run failed.
run_once() {
    local program="$1" home runtime
    home="$(mktemp -d "$work/home.XXXXXX")"
    runtime="$(mktemp -d "$work/runtime.XXXXXX")" # mktemp makes it 0700
    [ "$program" = xpad ] && xpad_home "$home"
    env -i PATH="/usr/local/bin:/usr/bin:/bin" LANG="${LANG:-C.UTF-8}" DISPLAY="$display" \
        HOME="$home" XDG_RUNTIME_DIR="$runtime" "${bus[@]}" \
        "$probe" --timeout 10 -- "$(command_of "$program")" 2>>"$work/errors" || true
    rm -rf "$home" "$runtime"
}

# Warm-up: file caches, and GTK's choice of visual, which it keeps on the root
# window (the first GTK program of a server probes OpenGL and starts far slower).
for program in "${programs[@]}"; do
    run_once "$program" >/dev/null
done

results="$work/results"
: >"$results"
count=${#programs[@]}
for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < count; i++)); do
        program="${programs[$(((round + i) % count))]}"
        line="$(run_once "$program")"
        if [ -n "$line" ]; then
            echo "program=$program $line" >>"$results"
        else
            echo "program=$program failed" >>"$results"
        fi
    done
done
[ -n "${STARTUP_RAW:-}" ] && cp "$results" "$STARTUP_RAW"

# The median and quartiles of one field of one program's runs, as "M (Q1-Q3)".
summary() {
    local program="$1" field="$2" scale="$3" format="$4"
    grep "^program=$program " "$results" | tr ' ' '\n' | sed -n "s/^$field=//p" | grep -v none |
        sort -g | awk -v scale="$scale" -v format="$format" '
            { value[NR] = $1 / scale }
            function quantile(q,   position, low) {
                position = 1 + (NR - 1) * q
                low = int(position)
                return value[low] + (position - low) * (value[low + 1 < NR ? low + 1 : NR] - value[low])
            }
            END {
                if (NR == 0) { print "-"; exit }
                printf format " (" format "-" format ")\n", quantile(0.5), quantile(0.25), quantile(0.75)
            }'
}

echo "Start-up under Xvfb $display, no window manager, $([ -n "$bus_pid" ] && echo "a session bus, ")$runs runs each: median (lower-upper quartile)"
row() { printf '| %-11s | %4s | %-23s | %-23s | %-19s | %-19s | %-19s | %-19s |\n' "$@"; }
row program runs "exec to map, ms" "exec to first paint, ms" "CPU to paint, ms" "resident, MiB" \
    "private, MiB" "private dirty, MiB"
row ----------- ---: ----------------------: ----------------------: ------------------: \
    ------------------: ------------------: ------------------:
failures=0
for program in "${programs[@]}"; do
    ok=$(grep -c "^program=$program exec" "$results" || true)
    failed=$(grep -c "^program=$program failed" "$results" || true)
    failures=$((failures + failed))
    row "$program" "$ok" "$(summary "$program" map_ms 1 %.1f)" \
        "$(summary "$program" paint_ms 1 %.1f)" "$(summary "$program" cpu_ms 1 %.1f)" \
        "$(summary "$program" rss_kib 1024 %.1f)" \
        "$(summary "$program" private_kib 1024 %.1f)" \
        "$(summary "$program" private_dirty_kib 1024 %.1f)"
done
if [ "$failures" -gt 0 ]; then
    echo "startup.sh: $failures runs failed:" >&2
    sort "$work/errors" | uniq -c >&2
    exit 1
fi
