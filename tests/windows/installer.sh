#!/usr/bin/env bash
# The installer under Wine, on a private X server with an audio server (with-pulse.sh):
#  - a silent install puts the programs, DLLs, plugins, Qt's Japanese texts and the licences
#    under Program Files, both Start-menu entries and the registry entries, and the installed
#    analyser runs;
#  - the uninstaller removes what it installed and keeps a file the user put in that folder
#    (and so the folder);
#  - a folder that already holds other files is refused (exit 2) and left as it was;
#  - installing again into another folder replaces the first installation (one entry, one
#    copy), and again into the same folder upgrades it;
#  - while sorvana.exe runs, the installer and the uninstaller refuse (exit 3) and remove
#    nothing; once it is closed the uninstaller removes it all.
#   installer.sh SETUP_EXE PROBE_DIR OUT_DIR     (exit 77, skipped, without an installer)
set -u
setup=$1 probes=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$setup" ] || { echo "no installer at $setup (scripts/build-windows.sh package): skipped"; exit 77; }
if [ "${4:-}" != --on-display ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$setup" "$probes" "$out" --on-display
fi
mkdir -p "$out"
export SORVANA_WINEPREFIX=${SORVANA_WINEPREFIX:?}-installer
rm -rf "$SORVANA_WINEPREFIX"
"$here/wine-prefix.sh" setup || exit 1
trap '"$here/wine-prefix.sh" cleanup' EXIT
run() { "$here/wine-run.sh" "$@"; }
c=$SORVANA_WINEPREFIX/drive_c
default="$c/Program Files/Sorvana"
status=0
fail() { echo "FAIL: $*"; status=1; }
installed_dir() {
  run reg query 'HKLM\Software\Brenholt\Sorvana' /v InstallDir /reg:64 2>/dev/null |
    sed -n 's/.*InstallDir[[:space:]]*REG_SZ[[:space:]]*//p' | tr -d '\r'
}
# uninstall DIR: the uninstaller as Windows runs it (it copies itself away and returns at
# once), waited for until its own file is gone.
uninstall() {
  run "$1/uninstall.exe" /S
  local _
  for _ in $(seq 300); do [ -e "$1/uninstall.exe" ] || return 0; sleep 0.1; done
  return 1
}
expect_exit() { # CODE WHAT COMMAND...
  local want=$1 what=$2
  shift 2
  run "$@"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, not $want"
}

# A fresh install.
expect_exit 0 "the first install" "$setup" /S
for f in sorvana.exe sorvana-analyze.exe Qt6Widgets.dll avcodec-59.dll libwinpthread-1.dll \
  platforms/qwindows.dll translations/qtbase_ja.qm licenses/Sorvana-GPL-3.0.txt NOTICE.txt \
  uninstall.exe; do
  [ -f "$default/$f" ] || fail "$f not installed"
done
for lnk in Sorvana.lnk "Sorvana (English).lnk"; do
  [ "$(find "$c" -name "$lnk" | wc -l)" -eq 1 ] || fail "not one Start-menu entry $lnk"
done
run "$default/sorvana-analyze.exe" --help >/dev/null || fail "the installed analyser"
run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvana' /reg:64 \
  >"$out/uninstall-entry.txt" 2>&1
for v in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString; do
  grep -q "$v" "$out/uninstall-entry.txt" || fail "no $v in the Apps entry"
done
run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\sorvana.exe' /reg:64 \
  >/dev/null 2>&1 || fail "no App Paths entry"
run reg query 'HKLM\Software\Classes\.mp3\OpenWithList\sorvana.exe' /reg:64 >/dev/null 2>&1 ||
  fail "no Open with entry for .mp3"

# A file of the user's in the install folder outlives the uninstall, and so does the folder.
echo "my take" >"$default/take.txt"
uninstall "$default" || fail "the uninstaller did not finish"
[ -f "$default/take.txt" ] || fail "the uninstaller removed the user's file"
[ -e "$default/sorvana.exe" ] || [ -e "$default/platforms" ] || [ -e "$default/licenses" ] &&
  fail "the uninstaller left files of its own: $(ls "$default")"
[ -z "$(installed_dir)" ] || fail "the uninstaller left its registry entry"
find "$c" -name 'Sorvana*.lnk' | grep -q . && fail "the uninstaller left a Start-menu entry"
rm -rf "$default"

# A folder holding other files is refused and left as it was.
mkdir -p "$c/Tools"
echo notes >"$c/Tools/notes.txt"
echo tool >"$c/Tools/othertool.exe"
expect_exit 2 "an install into a folder with other files" "$setup" /S '/D=C:\Tools'
[ "$(ls "$c/Tools" | sort | tr '\n' ' ')" = "notes.txt othertool.exe " ] ||
  fail "the refused install changed C:\\Tools: $(ls "$c/Tools")"

# Twice: the second install into another folder replaces the first; into the same, upgrades.
expect_exit 0 "the install into Program Files" "$setup" /S
expect_exit 0 "the second install into C:\\Other" "$setup" /S '/D=C:\Other'
[ "$(installed_dir)" = 'C:\Other' ] || fail "the installation is registered at $(installed_dir)"
[ -e "$default" ] && fail "the first installation is left in Program Files: $(ls "$default")"
[ -f "$c/Other/sorvana.exe" ] || fail "the second installation is missing"
[ "$(find "$c" -name Sorvana.lnk | wc -l)" -eq 1 ] || fail "not one Start-menu entry"
expect_exit 0 "the install again into C:\\Other" "$setup" /S '/D=C:\Other'
[ -f "$c/Other/sorvana.exe" ] && [ -f "$c/Other/uninstall.exe" ] || fail "the upgrade in place"

# An installation by an earlier setup, whose uninstaller removed its whole folder, is replaced
# without running that uninstaller: its files go, a file of the user's there stays.
run reg delete 'HKLM\Software\Brenholt\Sorvana' /v FileList /f /reg:64 >/dev/null 2>&1
run reg query 'HKLM\Software\Brenholt\Sorvana' /v FileList /reg:64 >/dev/null 2>&1 &&
  fail "the test could not remove the FileList mark"
echo "my take" >"$c/Other/take.txt"
# Run, this stand-in for the earlier uninstaller would fail the install (exit 5).
echo "not a program" >"$c/Other/uninstall.exe"
expect_exit 0 "the install over an earlier setup's installation" "$setup" /S '/D=C:\Other2'
[ -f "$c/Other/take.txt" ] || fail "replacing an earlier setup's installation removed the user's file"
[ -e "$c/Other/sorvana.exe" ] || [ -e "$c/Other/uninstall.exe" ] &&
  fail "the earlier setup's installation is left: $(ls "$c/Other")"
[ "$(installed_dir)" = 'C:\Other2' ] || fail "the installation is registered at $(installed_dir)"
rm -rf "$c/Other"
expect_exit 0 "the install back into C:\\Other" "$setup" /S '/D=C:\Other'
[ -e "$c/Other2" ] && fail "C:\\Other2 is left: $(ls "$c/Other2")"

# While the program runs nothing is removed or replaced.
run "$c/Other/sorvana.exe" >"$out/sorvana.log" 2>&1 &
app=$!
if run "$probes/running_mark_probe.exe" 120; then
  before=$(cd "$c/Other" && find . | sort | md5sum)
  expect_exit 3 "the installer while Sorvana runs" "$setup" /S '/D=C:\Other'
  expect_exit 3 "the uninstaller while Sorvana runs" "$c/Other/uninstall.exe" /S '_?=C:\Other'
  [ "$(cd "$c/Other" && find . | sort | md5sum)" = "$before" ] ||
    fail "files changed while Sorvana ran"
  [ "$(installed_dir)" = 'C:\Other' ] || fail "the entry went while Sorvana ran"
else
  fail "sorvana.exe never held its running mark"
fi
run "$probes/window_probe.exe" Sorvana "$out/installed-window.png" 60 ||
  fail "the installed program's window was not shown and closed"
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
uninstall "$c/Other" || fail "the uninstaller did not finish after the program was closed"
[ -e "$c/Other" ] && fail "C:\\Other is left: $(ls "$c/Other")"

[ $status -eq 0 ] && echo "ok: installed, refused a used folder, kept the user's file," \
  "replaced and upgraded, refused while running, uninstalled"
exit $status
