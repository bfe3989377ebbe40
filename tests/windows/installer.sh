#!/usr/bin/env bash
# The installer under Wine: a silent install puts the programs, their DLLs and plugins under
# Program Files with a Start-menu entry, the installed analyser runs, and the uninstaller
# removes it all again.   installer.sh SETUP_EXE     (exit 77, skipped, without an installer)
set -u
setup=$1
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$setup" ] || { echo "no installer at $setup (scripts/build-windows.sh package): skipped"; exit 77; }
export SORVANA_WINEPREFIX=${SORVANA_WINEPREFIX:?}-installer
"$here/wine-prefix.sh" setup || exit 1
trap '"$here/wine-prefix.sh" cleanup' EXIT
run() { "$here/wine-run.sh" "$@"; }
dir="$SORVANA_WINEPREFIX/drive_c/Program Files/Sorvana"
rm -rf "$dir"
status=0
run "$setup" /S || { echo "FAIL: the installer exited with $?"; exit 1; }
for f in sorvana.exe sorvana-analyze.exe Qt6Widgets.dll avcodec-59.dll libwinpthread-1.dll \
  platforms/qwindows.dll uninstall.exe; do
  [ -f "$dir/$f" ] || { echo "FAIL: $f not installed"; status=1; }
done
find "$SORVANA_WINEPREFIX/drive_c" -name Sorvana.lnk | grep -q . ||
  { echo "FAIL: no Start-menu entry"; status=1; }
run "$dir/sorvana-analyze.exe" --help >/dev/null || { echo "FAIL: the installed analyser"; status=1; }
run "$dir/uninstall.exe" /S
for _ in $(seq 100); do [ -e "$dir/sorvana.exe" ] || break; sleep 0.1; done
[ -e "$dir/sorvana.exe" ] && { echo "FAIL: the uninstaller left the program"; status=1; }
[ $status -eq 0 ] && echo "ok: installed, ran, uninstalled"
exit $status
