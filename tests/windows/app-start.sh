#!/usr/bin/env bash
# sorvana.exe under Wine on a private X server, given an audio file to open: its window titled
# "Sorvana" appears with the file analysed, a screenshot is saved, the window is closed as by
# its close button, the program ends by itself and the eight settings are in the registry as
# REG_DWORD values.
#   app-start.sh BIN_DIR OUT_DIR      (run by with-pulse.sh, so Wine's audio has a server)
set -u
bin=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
run() { "$here/wine-run.sh" "$@"; }
key='HKCU\Software\Brenholt\sorvana'

inner() {
  # A prefix and Wine server of its own, started on this display: the shared server's desktop
  # was made without one, and windows on it are on no screen.
  export SORVANA_WINEPREFIX=${SORVANA_WINEPREFIX:?}-gui
  "$here/wine-prefix.sh" setup || return 1
  trap '"$here/wine-prefix.sh" cleanup' RETURN
  run reg delete "$key" /f >/dev/null 2>&1
  # A sung-like glide from A3 to A4 with vibrato, made by the Linux ffmpeg.
  ffmpeg -nostdin -v error -y -f lavfi \
    -i "aevalsrc='0.4*sin(2*PI*(220*t+220*t*t/8)+0.5*sin(2*PI*5*t))':s=44100:d=4" \
    -c:a pcm_s16le "$out/glide.wav" || return 1
  run "$bin/sorvana.exe" "$out/glide.wav" >"$out/sorvana.log" 2>&1 &
  local app=$! status=0
  if ! run "$bin/window_probe.exe" Sorvana "$out/wine-main-window.png" 60; then
    echo "FAIL: no window titled Sorvana shown and closed (window_probe's words above)"; status=1
    kill "$app" 2>/dev/null
  fi
  local k
  for k in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    echo "FAIL: sorvana.exe still runs 60 s after its window was closed"; status=1
    kill "$app"
  fi
  wait "$app"
  local code=$?
  [ $status -ne 0 ] || [ $code -eq 0 ] || { echo "FAIL: sorvana.exe exit code $code"; status=1; }
  run reg query "$key" >"$out/registry.txt" 2>&1
  local name
  for name in device rhythm_bpm rhythm_beat rhythm_ms metronome metronome_beat metronome_style \
    vol_threshold; do
    grep -Eq "^[[:space:]]+$name[[:space:]]+REG_DWORD[[:space:]]+0x[0-9a-f]+" "$out/registry.txt" ||
      { echo "FAIL: no REG_DWORD value $name under $key"; status=1; }
  done
  grep -Eq "rhythm_bpm[[:space:]]+REG_DWORD[[:space:]]+0x78" "$out/registry.txt" ||
    { echo "FAIL: rhythm_bpm is not the default 120"; status=1; }
  [ $status -eq 0 ] && echo "ok: window shown, closed, settings in the registry ($out)"
  [ $status -eq 0 ] || cat "$out/sorvana.log"
  cat "$out/registry.txt"
  return $status
}

if [ "${3:-}" = --on-display ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$bin" "$out" --on-display
fi
