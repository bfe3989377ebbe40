#!/usr/bin/env bash
# Runs a command (a Windows test under Wine) against a private PulseAudio server, as Wine's
# audio driver reaches it: PULSE_SERVER points at the server's socket, a null sink "sorvana_test"
# is the default sink (its monitor the default source) and a second null sink "sorvana_lost"
# exists for tests that take a device away (control\lost-module holds its module index). A Windows program cannot run pactl itself, so the
# test asks for it: it writes pactl's arguments into SORVANA_PULSE_CONTROL\request and this
# script runs them and writes the exit code and output into ...\reply.
set -u
command -v pulseaudio >/dev/null && command -v pactl >/dev/null || {
  echo "with-pulse: pulseaudio and pactl are needed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/sorvana-wine-pulse.XXXXXX")
mkdir -p "$dir/runtime" "$dir/config" "$dir/control"
socket=$dir/native
export PULSE_SERVER=unix:$socket
server_env=(env XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" HOME="$dir")
"${server_env[@]}" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --disallow-module-loading=no --use-pid-file=no --system=no --log-target=stderr -n \
  "--load=module-native-protocol-unix auth-anonymous=1 socket=$socket" \
  "--load=module-null-sink sink_name=sorvana_test rate=48000 norewinds=1" \
  "--load=module-always-sink" >"$dir/server.log" 2>&1 &
server=$!
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "with-pulse: the server did not answer" >&2; exit 1; }
pactl set-default-sink sorvana_test
pactl set-default-source sorvana_test.monitor
control=$dir/control
# Wine lists the server's devices once, when its audio driver starts: a device for a test to
# take away must exist before that. Its module index is in control/lost-module.
pactl load-module module-null-sink sink_name=sorvana_lost rate=48000 norewinds=1 \
  sink_properties=device.description=Lost >"$control/lost-module"
(
  while :; do
    if [ -f "$control/request" ]; then
      read -r -a args < <(tr -d '\r' <"$control/request")
      rm -f "$control/request"
      out=$(pactl "${args[@]}" 2>&1)
      printf '%s\n%s\n' "$?" "$out" >"$control/reply.tmp"
      mv "$control/reply.tmp" "$control/reply"
    fi
    sleep 0.02
  done
) &
watcher=$!
SORVANA_PULSE_CONTROL="Z:${control//\//\\}" # the same folder as Wine names it
export SORVANA_PULSE_CONTROL
"$@"
