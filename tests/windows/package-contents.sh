#!/usr/bin/env bash
# What a Windows user finds in the package folder: both executables carry the version resource
# (product, company, description, version), the icon and the manifest (per-monitor DPI v2, the
# supported-OS entries, asInvoker), as read by Windows' own calls under Wine (version_probe);
# Qt's Japanese texts and the licence texts are there.
#   package-contents.sh PACKAGE_DIR PROBE_DIR VERSION
set -u
pkg=$1 probes=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$pkg" ] || { echo "no package at $pkg (scripts/build-windows.sh package): skipped"; exit 77; }
status=0
fail() { echo "FAIL: $*"; status=1; }
for exe in sorvana sorvana-analyze; do
  out=$("$here/wine-run.sh" "$probes/version_probe.exe" "$pkg/$exe.exe" | tr -d '\r')
  echo "$exe.exe: $(grep -v '^manifest=' <<<"$out" | paste -sd' ')"
  for want in "ProductName=Sorvana" "CompanyName=Brenholt" "FileVersion=$version" \
    "ProductVersion=$version"; do
    grep -qx "$want" <<<"$out" || fail "$exe.exe: no $want"
  done
  grep -q '^FileDescription=Sorvana' <<<"$out" || fail "$exe.exe: no file description"
  grep -Eq '^icons=[1-9]' <<<"$out" || fail "$exe.exe: no icon"
  manifest=$(sed -n 's/^manifest=//p' <<<"$out")
  for want in 'PerMonitorV2' 'level="asInvoker"' '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' \
    '1f676c76-80e1-4239-95bb-83d0f6d0da78'; do
    grep -qF "$want" <<<"$manifest" || fail "$exe.exe: the manifest lacks $want"
  done
done
for f in translations/qtbase_ja.qm NOTICE.txt licenses/Sorvana-GPL-3.0.txt \
  licenses/Qt-LGPL-3.0.txt licenses/Qt-copyright.txt licenses/FFmpeg-LGPL-2.1.txt \
  licenses/FFmpeg-copyright.txt licenses/RubberBand-GPL-2.0.txt; do
  [ -s "$pkg/$f" ] || fail "no $f in the package"
done
grep -q "GNU GENERAL PUBLIC LICENSE" "$pkg/licenses/Sorvana-GPL-3.0.txt" || fail "the GPL text"
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$pkg/licenses/Qt-LGPL-3.0.txt" || fail "Qt's LGPL text"
grep -q "GPL-3.0-or-later" "$pkg/NOTICE.txt" || fail "NOTICE.txt names no licence"
echo "package: $(cd "$pkg" && find translations licenses -type f | sort | paste -sd' ')"
[ $status -eq 0 ] && echo "ok: version resources, icons, manifests, Qt's Japanese texts, licences"
exit $status
