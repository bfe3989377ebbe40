#!/usr/bin/env bash
# Exports scores with MuseScore 3 (Debian's musescore3, evaluation only) to MusicXML, compressed
# MusicXML and MIDI for reader_agreement.py.
#   bench/guide_eval/export_scores.sh OUT_DIR [SCORE...]   (default: the musescore3 demos)
set -euo pipefail
out=${1:?usage: $0 OUT_DIR [SCORE...]}
shift
mkdir -p "$out"
scores=("$@")
[ ${#scores[@]} -gt 0 ] || mapfile -t scores < <(ls /usr/share/mscore3-*/demos/*.msc[xz])
for s in "${scores[@]}"; do
  b=$(basename "${s%.*}")
  for ext in musicxml mxl mid; do
    QT_QPA_PLATFORM=offscreen timeout 300 mscore3 -o "$out/$b.$ext" "$s" >"$out/$b.$ext.log" 2>&1 ||
      echo "mscore3 failed on $s -> $ext" >&2
  done
done
