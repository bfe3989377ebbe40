#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its contents and dependencies,
# lintian (no errors), the desktop entry, the AppStream metadata, the packaged (stripped)
# commands, and that apt can install it on this system.
# Exit 77 (skipped) when a tool it needs is missing, saying which.
# usage: check-package.sh BUILD_DIR PACKAGING_DIR
set -uo pipefail
build=$1
packaging=$2
app_id=org.sorvana.Sorvana

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian desktop-file-validate appstreamcli apt-get; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package checks skipped: this machine lacks ${missing[*]}" \
    "(scripts/install-deps.sh installs lintian desktop-file-utils appstream file as root)"
  exit 77
fi

out=$(mktemp -d /tmp/sorvana-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || {
  cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
version=$(sed -n 's/^#define SORVANA_VERSION "\(.*\)"$/\1/p' "$build/generated/sorvana_version.h")
deb="$out/sorvana_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$out"; echo "FAIL: no $deb"; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

echo "== contents"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/sorvana ./usr/bin/sorvana-analyze \
  ./usr/share/applications/$app_id.desktop ./usr/share/metainfo/$app_id.metainfo.xml \
  ./usr/share/icons/hicolor/48x48/apps/sorvana.png ./usr/share/icons/hicolor/256x256/apps/sorvana.png \
  ./usr/share/icons/hicolor/scalable/apps/sorvana.svg \
  ./usr/share/man/man1/sorvana.1.gz ./usr/share/man/man1/sorvana-analyze.1.gz \
  ./usr/share/doc/sorvana/copyright; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package"
done
for lib in libqt6widgets6 libpulse0 libavformat59 libc6; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "Depends lacks $lib"
done

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" || fail "lintian reports errors"

echo "== desktop-file-validate"
mkdir -p "$out/root"
dpkg-deb -x "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/$app_id.desktop" || fail "desktop file"

echo "== the packaged commands"
for command in sorvana sorvana-analyze; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$out/root/usr/bin/$command" --version)
  [ "$(head -n 1 <<<"$got")" = "$command $version" ] || fail "$command --version printed \"$got\""
  grep -q "GPL-3.0-or-later" <<<"$got" || fail "$command --version names no licence"
done
grep -q "^License: GPL-3.0-or-later" "$out/root/usr/share/doc/sorvana/copyright" ||
  fail "the copyright file names no licence"
grep -q "<project_license>GPL-3.0-or-later</project_license>" \
  "$out/root/usr/share/metainfo/$app_id.metainfo.xml" || fail "no project_license"

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$out/root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "AppStream metadata"

echo "== apt-get install --simulate"
if plan=$(apt-get install --simulate "$deb" 2>&1); then
  grep -E '^(Inst|Remv) ' <<<"$plan"
  ! grep -q '^Remv ' <<<"$plan" || fail "installing the package would remove packages"
else
  echo "$plan"
  fail "apt-get cannot install the package"
fi

[ $status -eq 0 ] && echo "package checks passed"
exit $status
