#!/bin/bash
# CPU of the running program during a live capture, with the real window on an X server and a
# window manager: a private PulseAudio server with a null sink plays a steady 440 Hz tone, the
# program captures the sink's monitor with the metronome on, and /proc gives the CPU time of the
# program and of the X server over SECONDS (default 15) — at the start-up size, then maximised
# on a 1600 x 1000 screen. The anchor, measured in the same run on the same input: the analysis
# alone (sorvana-analyze --capture, no window). Screenshots of the live window go to OUT.
#
# usage: bench/live_view_cpu.sh [BUILD_DIR [OUT [SECONDS]]]   (BUILD_DIR default: build)
# PERF_DIR=DIR records a perf profile of the program and the X server over each measurement
# into DIR (PERF_CALL=dwarf for call graphs through libraries without frame pointers; it slows
# the program, so the percentages of such a run are not the figures). KEEP_WORK=1 keeps the
# working folder (logs of the program, the audio server and the X server).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$(mkdir -p "${2:-$build/live_view_cpu}" && cd "${2:-$build/live_view_cpu}" && pwd)
seconds=${3:-15}
program=$build/app/sorvana
analyze=$build/tools/sorvana-analyze

# What the measurement needs, installed when missing.
need=()
for tool in Xvfb:xvfb openbox:openbox xdotool:xdotool wmctrl:wmctrl ffmpeg:ffmpeg \
    xdpyinfo:x11-utils pulseaudio:pulseaudio pacat:pulseaudio-utils python3:python3; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if ((${#need[@]})); then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/live_view_cpu.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The private audio server, as the tests start it.
mkdir -p "$work/runtime" "$work/config/Brenholt"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config HOME=$work
export PULSE_SERVER=unix:$work/native
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --system=no \
    -n --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
    --load="module-null-sink sink_name=bench rate=44100 norewinds=1" \
    --load=module-always-sink >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink bench
pactl set-default-source bench.monitor

# The tone, endless, into the sink.
python3 -c '
import math, struct, sys
rate, f = 44100, 440.0
period = [int(12000 * math.sin(2 * math.pi * f * i / rate)) for i in range(rate)]
block = b"".join(struct.pack("<hh", v, v) for v in period)
while True:
    sys.stdout.buffer.write(block)
' | pacat --playback -d bench --format=s16le --rate=44100 --channels=2 --latency-msec=40 &
pids+=($!)

# Program settings: the default capture device (the monitor) and the metronome on.
printf '[General]\ndevice=0\nmetronome=1\n' >"$work/config/Brenholt/sorvana.conf"

# CPU seconds (user + system) of a process so far; of one thread when a second argument names it
# (the process's own id is its main thread: the program's user-interface thread).
cpu_seconds() {
    local stat=/proc/$1/stat
    [ -z "${2:-}" ] || stat=/proc/$1/task/$2/stat
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "$stat"
}
# Percent of one core a process ($1), its main thread and the X server ($2) used over the
# measuring time; $3 names the measurement's profiles.
measure() {
    local a0 b0 u0 a1 b1 u1 t0 t1
    a0=$(cpu_seconds "$1") u0=$(cpu_seconds "$1" "$1") b0=$(cpu_seconds "$2") t0=$(date +%s.%N)
    if [ -n "${PERF_DIR:-}" ]; then
        for who in "program $1" "xserver $2"; do
            perf record -q --call-graph "${PERF_CALL:-fp}" -o "$PERF_DIR/$3.${who% *}.data" \
                -p "${who#* }" -- sleep "$seconds" 2>/dev/null &
        done
    fi
    sleep "$seconds"
    wait
    a1=$(cpu_seconds "$1") u1=$(cpu_seconds "$1" "$1") b1=$(cpu_seconds "$2") t1=$(date +%s.%N)
    awk -v a="$a0" -v A="$a1" -v b="$b0" -v B="$b1" -v u="$u0" -v U="$u1" -v t="$t0" -v T="$t1" \
        'BEGIN { printf "%.1f %.1f %.2f\n", 100 * (A - a) / (T - t), 100 * (B - b) / (T - t),
                 100 * (U - u) / (T - t) }'
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Sorvana$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the program's window did not appear" >&2; exit 1; }
sleep 1

# The start button: 40 x 15 dialog units at (115, 22) on the panel, below the menu bar.
start_capture() {
    xdotool mousemove --window "$window" $((172 + 30)) $((${MENU_HEIGHT:-24} + 36 + 12)) click 1
}
start_capture
sleep 2

# The whole screen as a PNG (ffmpeg reads the X server directly).
shot() { ffmpeg -loglevel error -y -f x11grab -i "$display" -frames:v 1 "$out/$1.png"; }

read -r app_small x_small ui_small < <(measure "$app" "$xvfb" startup)
eval "$(xdotool getwindowgeometry --shell "$window")"
small_size="${WIDTH}x${HEIGHT}"
shot live_startup_size
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
sleep 2
read -r app_max x_max ui_max < <(measure "$app" "$xvfb" maximised)
eval "$(xdotool getwindowgeometry --shell "$window")"
max_size="${WIDTH}x${HEIGHT}"
shot live_maximised
kill "$app"
wait "$app" 2>/dev/null || true

# The anchor: the same capture analysed without a window.
"$analyze" --capture $((seconds + 2)) --device 0 >"$work/analyze.csv" 2>"$work/analyze.log" &
analysis=$!
sleep 1
read -r analysis_only _ _ < <(measure "$analysis" "$xvfb" analysis)
wait "$analysis" || true
voiced=$(awk -F, 'NR > 1 && $4 > 400 && $4 < 480 {n++} END {print n + 0}' "$work/analyze.csv")

echo "live view, ${seconds} s each, percent of one core (program / X server)"
echo "start-up size ${small_size}: ${app_small} / ${x_small}"
echo "maximised ${max_size}: ${app_max} / ${x_max}"
echo "of the program, its user-interface thread: ${ui_small} at the start-up size, ${ui_max} maximised"
echo "analysis only (sorvana-analyze --capture): ${analysis_only}; hops at 440 Hz: ${voiced}"
echo "screenshots: $out/live_startup_size.png $out/live_maximised.png"
