#!/usr/bin/env bash
# sorvana-analyze.exe under Wine gives the same bytes as the Linux build for the same files:
# the hop CSV, the tempo CSV and the saved WAV, for WAV, MP3, FLAC and Ogg Vorbis inputs made
# here with the Linux ffmpeg, and a file whose name no ANSI code page holds.
#   analyze-same-csv.sh LINUX_ANALYZE WINDOWS_ANALYZE_EXE WORK_DIR
# Exit 77 (skipped) when the Linux analyser has not been built.
set -u
linux=$1 windows=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$linux" ] || { echo "no Linux sorvana-analyze at $linux: skipped"; exit 77; }
mkdir -p "$work"
# A sung-like line: a glide from G3 up to E5 with vibrato, a rest, and a beat of loud onsets.
signal="aevalsrc='if(lt(t,3), 0.35*sin(2*PI*(196*t+ (659-196)*t*t/6) + 0.6*sin(2*PI*5*t)),
  if(lt(t,3.5), 0, 0.5*exp(-30*mod(t,0.5))*sin(2*PI*330*t)))|if(lt(t,3), 0.3*sin(2*PI*(196*t+
  (659-196)*t*t/6)), 0.2*sin(2*PI*330*t))':s=48000:d=6"
status=0
for spec in "wav:-c:a pcm_s16le" "mp3:-c:a libmp3lame -b:a 160k" "flac:-c:a flac" \
  "ogg:-c:a libvorbis -q:a 5"; do
  ext=${spec%%:*} codec=${spec#*:}
  in=$work/input.$ext
  # shellcheck disable=SC2086
  ffmpeg -nostdin -v error -y -f lavfi -i "$signal" $codec "$in" || { status=1; continue; }
  for mode in hops tempo; do
    args=()
    [ $mode = tempo ] && args=(--tempo)
    "$linux" "${args[@]}" --wav "$work/linux-$ext.wav" "$in" >"$work/linux-$ext-$mode.csv" 2>&1
    l=$?
    "$here/wine-run.sh" "$windows" "${args[@]}" --wav "$work/windows-$ext.wav" "$in" \
      >"$work/windows-$ext-$mode.csv" 2>&1
    w=$?
    if [ $l -ne 0 ] || [ $w -ne 0 ]; then
      echo "FAIL $ext $mode: exit $l on Linux, $w under Wine"
      status=1
    elif ! cmp -s "$work/linux-$ext-$mode.csv" "$work/windows-$ext-$mode.csv"; then
      echo "FAIL $ext $mode: the CSV differs"
      diff "$work/linux-$ext-$mode.csv" "$work/windows-$ext-$mode.csv" | head -n 10
      status=1
    elif ! cmp -s "$work/linux-$ext.wav" "$work/windows-$ext.wav"; then
      echo "FAIL $ext $mode: the saved WAV differs"
      status=1
    else
      echo "ok   $ext $mode: $(wc -l <"$work/linux-$ext-$mode.csv") lines the same"
    fi
  done
done
# A name outside every ANSI code page reaches the program whole.
named="$work/録音 запись.wav"
cp "$work/input.wav" "$named"
"$here/wine-run.sh" "$windows" "$named" >"$work/windows-named.csv" 2>&1
if cmp -s "$work/linux-wav-hops.csv" "$work/windows-named.csv"; then
  echo "ok   a file named in Japanese and Russian"
else
  echo "FAIL a file named in Japanese and Russian:"; head -n 3 "$work/windows-named.csv"
  status=1
fi
exit $status
