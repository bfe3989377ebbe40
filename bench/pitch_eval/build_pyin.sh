#!/bin/sh
# Builds the pYIN Vamp plugin (evaluation-only anchor) from a copy of its public source, which is
# never committed here (a clone of the pYIN repository, c4dm/pyin); needs Debian's
# vamp-plugin-sdk (headers, static SDK) and vamp-examples (vamp-simple-host runs it).
#   bench/pitch_eval/build_pyin.sh PYIN_SOURCE_DIR OUTPUT_FOLDER
# PYIN_SOURCE_DIR may also be a bare git directory (its HEAD is exported to a temporary folder).
set -eu
src=$1
out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -f "$src/PYinVamp.cpp" ]; then
    cp -r "$src"/. "$tmp"
else
    git --git-dir="$src" archive HEAD -- "*.cpp" "*.h" vamp-plugin.map | tar -x -C "$tmp"
fi
mkdir -p "$out"
cd "$tmp"
g++ -O2 -fPIC -shared -I. -o "$out/pyin.so" PYinVamp.cpp YinVamp.cpp LocalCandidatePYIN.cpp \
    Yin.cpp YinUtil.cpp MonoNote.cpp MonoNoteParameters.cpp SparseHMM.cpp MonoNoteHMM.cpp \
    MonoPitchHMM.cpp libmain.cpp -Wl,-Bstatic -lvamp-sdk -Wl,-Bdynamic \
    -Wl,--version-script=vamp-plugin.map
cp pyin.cat pyin.n3 "$out/" 2>/dev/null || true
