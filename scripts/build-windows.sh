#!/usr/bin/env bash
# Builds Sorvana for 64-bit Windows on Debian 12 with MinGW-w64.
#
#   scripts/build-windows.sh [deps|app|package|all]   (default: all)
#
# toolchain installs the cross toolchain, Wine and the build tools with apt (as root; otherwise
#          it names the missing packages and fails).
# deps     the toolchain, then qtbase, FFmpeg and Rubber Band for Windows from Debian's source
#          packages into the cache folder (once: later runs find them there and skip the build).
# app      configures and builds the Windows program, the analyser and the tests into
#          build-windows/ (needs deps).
# --cached exits 0 when the dependency cache is complete (nothing is built or installed).
# package  gathers the executables, DLLs and Qt plugins into build-windows/package/sorvana/,
#          zips it and, when makensis is present, builds the installer.
#
# Environment: SORVANA_WINDOWS_CACHE (default /var/cache/sorvana-windows when writable, else
# ~/.cache/sorvana-windows), JOBS (parallel jobs, default the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

default_cache=/var/cache/sorvana-windows
if ! { mkdir -p "$default_cache" 2>/dev/null && [ -w "$default_cache" ]; }; then
  default_cache=${XDG_CACHE_HOME:-$HOME/.cache}/sorvana-windows
fi
cache=${SORVANA_WINDOWS_CACHE:-$default_cache}
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
build=$root/build-windows

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 nasm dpkg-dev build-essential cmake ninja-build meson perl python3 pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n googletest zip nsis xvfb xauth ffmpeg
  libz-mingw-w64-dev pulseaudio pulseaudio-utils
)

log() { echo "=== windows: $*"; }

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages for the Windows build. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Source packages come from the same suites as the machine's binary packages, so the host Qt
# tools and the cross-built Qt are the same version.
ensure_deb_src() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  [ "$(id -u)" -eq 0 ] || { echo "No deb-src entry in the apt sources; add one as root." >&2; return 1; }
  local out=/etc/apt/sources.list.d/sorvana-deb-src.sources f
  : >"$out.tmp"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'deb.debian.org\|debian' "$f" || continue
    sed -E 's/^Types:[[:space:]]+deb$/Types: deb-src/' "$f" >>"$out.tmp"
    echo >>"$out.tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"${out%.sources}.list"
  fi
  if [ -s "$out.tmp" ]; then mv "$out.tmp" "$out"; else rm -f "$out.tmp"; fi
  log "added deb-src entries for the machine's own suites"
  apt-get update -qq
}

# fetch_source PACKAGE VERSION: unpacks Debian's source package into $cache/src once and
# prints the folder. The package is unpacked beside it first and moved in whole, so a fetch cut
# short leaves nothing that a later run would take for the source.
fetch_source() {
  local pkg=$1 version=$2 upstream dir tmp
  upstream=${version#*:}
  upstream=${upstream%%[-+]*}
  mkdir -p "$cache/src"
  dir=$(find "$cache/src" -maxdepth 1 -type d -name "$pkg-$upstream*" | head -n 1)
  if [ -z "$dir" ]; then
    tmp=$(mktemp -d "$cache/src/.fetch-$pkg.XXXXXX")
    if ! (cd "$tmp" && { apt-get source -qq "$pkg=$version" >/dev/null 2>&1 ||
      apt-get source -qq "$pkg" >/dev/null; }); then
      rm -rf "$tmp"
      echo "apt-get source $pkg failed" >&2
      return 1
    fi
    dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1)
    [ -n "$dir" ] || { rm -rf "$tmp"; echo "apt-get source $pkg unpacked nothing" >&2; return 1; }
    mv "$tmp"/* "$cache/src/"
    rm -rf "$tmp"
    dir=$cache/src/${dir##*/}
  fi
  echo "$dir"
}

# Debian's host Qt keeps its CMake packages in the multiarch library folder.
qt_host_cmake_dir() {
  dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6HostInfo/')")"
}

# What the program uses of qtbase is Core, Gui, Widgets, the windows platform plugin and the
# native style; the modules, plugins and widgets below it never reaches are not built.
qt_features_off=(
  # modules and plugins of no use to it (the program's images are PNG, which Gui reads itself).
  # Direct2D stays: the windows plugin's DirectWrite font engine is built only with it.
  opengl network sql sql_sqlite dbus printsupport concurrent xml testlib vulkan sspi
  gif ico jpeg tabletevent
  # Gui parts it does not call
  pdf movie textodfwriter textmarkdownreader textmarkdownwriter undocommand undostack undogroup
  # widgets it does not show
  graphicsview mdiarea calendarwidget datetimeedit lcdnumber dial splashscreen wizard
  colordialog fontdialog fontcombobox undoview keysequenceedit commandlinkbutton toolbox
  columnview datawidgetmapper errormessage
)

build_qt() {
  local version stamp src start=$SECONDS f features=()
  version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
  stamp=$cache/qt6/.built-$version
  [ -f "$stamp" ] && return 0
  log "building qtbase $version for Windows into $cache/qt6"
  src=$(fetch_source qt6-base "$version")
  rm -rf "$cache/build-qt6" "$cache/qt6"
  for f in "${qt_features_off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
  # Debian's source lacks src/3rdparty/wintab, hence no tablet events. The bundled libraries
  # keep the DLLs free of anything the package would have to carry besides.
  cmake -S "$src" -B "$cache/build-qt6" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$(qt_host_cmake_dir)" \
    -DCMAKE_INSTALL_PREFIX="$cache/qt6" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DINPUT_opengl=no \
    "${features[@]}" -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    >"$cache/qt6-configure.log" 2>&1 || { tail -n 60 "$cache/qt6-configure.log" >&2; return 1; }
  cmake --build "$cache/build-qt6" -j"$jobs" >"$cache/qt6-build.log" 2>&1 ||
    { tail -n 60 "$cache/qt6-build.log" >&2; return 1; }
  cmake --install "$cache/build-qt6" >"$cache/qt6-install.log" 2>&1 ||
    { tail -n 30 "$cache/qt6-install.log" >&2; return 1; }
  rm -rf "$cache/build-qt6"
  touch "$stamp"
  log "qtbase ready ($((SECONDS - start)) s)"
}

# The formats the decoder opens (its list of audio containers in files/audio_decoder.cpp) and
# every audio decoder and audio parser that FFmpeg has itself: what the Linux build reads, less
# the decoders that Debian takes from external libraries (Speex, Codec2). The video parsers would
# bring in most of the video decoders' code for streams the decoder never reads.
ffmpeg_components() {
  local src=$1 kind=$2 available
  available=$("$src/configure" --list-"$kind" | tr -s ' \t' '\n' | grep . | sort -u)
  case $kind in
    demuxers)
      sed -n '/AUDIO_CONTAINERS =/,/;/p' "$root/files/audio_decoder.cpp" |
        grep -o '"[^"]*"' | tr -d '"' | tr ',' '\n' | grep . |
        sed -e 's/^mpeg$/mpegps/' -e 's/^shn$/shorten/' | sort -u ;; # format name -> component
    decoders)
      ffmpeg -hide_banner -decoders 2>/dev/null | awk '$1 ~ /^A/ {print $2}' | sort -u ;;
    parsers)
      printf '%s\n' aac aac_latm ac3 adx amr cook dca dolby_e dvaudio flac ftr g723_1 g729 gsm \
        misc4 mlp mpegaudio opus sbc sipr tak vorbis xma | sort -u ;;
  esac | comm -12 - <(echo "$available") | paste -sd, -
}

build_ffmpeg() {
  local version stamp src demuxers decoders parsers start=$SECONDS
  version=$(dpkg-query -W -f='${Version}' ffmpeg)
  src=$(fetch_source ffmpeg "$version")
  demuxers=$(ffmpeg_components "$src" demuxers)
  decoders=$(ffmpeg_components "$src" decoders)
  parsers=$(ffmpeg_components "$src" parsers)
  if [ -z "$demuxers" ] || [ -z "$decoders" ] || [ -z "$parsers" ]; then
    echo "no FFmpeg demuxers or decoders found to enable" >&2
    return 1
  fi
  # A change of the format list builds FFmpeg again.
  stamp=$cache/ffmpeg/.built-$version-$(echo "$demuxers $decoders" | md5sum | cut -c1-12)
  [ -f "$stamp" ] && return 0
  log "building FFmpeg $version for Windows into $cache/ffmpeg"
  rm -rf "$cache/build-ffmpeg" "$cache/ffmpeg"
  mkdir -p "$cache/build-ffmpeg"
  (cd "$cache/build-ffmpeg" && "$src/configure" --prefix="$cache/ffmpeg" \
    --target-os=mingw32 --arch=x86_64 --enable-cross-compile --cross-prefix=$triple- \
    --cc=$triple-gcc-posix --cxx=$triple-g++-posix \
    --enable-shared --disable-static --disable-programs --disable-doc --disable-debug \
    --disable-autodetect --enable-w32threads --disable-everything \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc --disable-network \
    --enable-protocol=file --enable-demuxer="$demuxers" --enable-decoder="$decoders" \
    --enable-parser="$parsers") \
    >"$cache/ffmpeg-configure.log" 2>&1 || { tail -n 40 "$cache/ffmpeg-configure.log" >&2; return 1; }
  make -C "$cache/build-ffmpeg" -j"$jobs" >"$cache/ffmpeg-build.log" 2>&1 ||
    { tail -n 40 "$cache/ffmpeg-build.log" >&2; return 1; }
  make -C "$cache/build-ffmpeg" install >"$cache/ffmpeg-install.log" 2>&1 ||
    { tail -n 20 "$cache/ffmpeg-install.log" >&2; return 1; }
  rm -rf "$cache/build-ffmpeg"
  touch "$stamp"
  log "FFmpeg ready ($((SECONDS - start)) s)"
}

rubberband_version() {
  dpkg-query -W -f='${Version}' librubberband-dev 2>/dev/null ||
    apt-cache policy librubberband-dev | sed -n 's/^ *Candidate: //p'
}

# Rubber Band as a static library with its own FFT and resampler: no DLL to carry.
build_rubberband() {
  local version stamp src start=$SECONDS out=$cache/rubberband
  version=$(rubberband_version)
  [ -n "$version" ] || { echo "no librubberband-dev version known to apt" >&2; return 1; }
  stamp=$out/.built-$version
  [ -f "$stamp" ] && return 0
  log "building Rubber Band $version for Windows into $out"
  src=$(fetch_source rubberband "$version")
  rm -rf "$cache/build-rubberband" "$out"
  mkdir -p "$cache/build-rubberband"
  printf '%s\n' "[binaries]" "c = '$triple-gcc-posix'" "cpp = '$triple-g++-posix'" \
    "ar = '$triple-ar'" "strip = '$triple-strip'" "pkg-config = 'false'" "[host_machine]" \
    "system = 'windows'" "cpu_family = 'x86_64'" "cpu = 'x86_64'" "endian = 'little'" \
    >"$cache/rubberband.cross"
  meson setup "$cache/build-rubberband" "$src" --cross-file "$cache/rubberband.cross" \
    --prefix="$out" --libdir=lib --buildtype=release -Ddefault_library=static -Dfft=builtin \
    -Dresampler=builtin -Djni=disabled -Dladspa=disabled -Dlv2=disabled -Dvamp=disabled \
    -Dcmdline=disabled -Dtests=disabled >"$cache/rubberband-configure.log" 2>&1 ||
    { tail -n 40 "$cache/rubberband-configure.log" >&2; return 1; }
  ninja -C "$cache/build-rubberband" -j"$jobs" >"$cache/rubberband-build.log" 2>&1 ||
    { tail -n 40 "$cache/rubberband-build.log" >&2; return 1; }
  meson install -C "$cache/build-rubberband" >"$cache/rubberband-install.log" 2>&1 ||
    { tail -n 20 "$cache/rubberband-install.log" >&2; return 1; }
  rm -rf "$cache/build-rubberband"
  touch "$stamp"
  log "Rubber Band ready ($((SECONDS - start)) s)"
}

# The cross toolchain, Wine and the build tools, and the source entries apt-get source needs.
toolchain() {
  install_packages
  ensure_deb_src
}

# FFmpeg, qtbase and Rubber Band build side by side: each has long single-threaded stretches (FFmpeg's
# configure, Qt's configure and its links) that the other fills. One build at a time fills a
# cache: a second ./test on the machine waits for the first instead of building over it.
minizip_version() {
  dpkg-query -W -f='${Version}' libminizip-dev 2>/dev/null ||
    apt-cache policy libminizip-dev | sed -n 's/^ *Candidate: //p'
}

# minizip (the zip reader of compressed MusicXML guides) from Debian's source, as the Linux
# build has it, built static over MinGW's static zlib (libz-mingw-w64-dev): no DLL to ship.
build_minizip() {
  local version stamp src start=$SECONDS out=$cache/minizip f
  version=$(minizip_version)
  [ -n "$version" ] || { echo "no libminizip-dev version known to apt" >&2; return 1; }
  stamp=$out/.built-$version
  [ -f "$stamp" ] && return 0
  log "building minizip $version for Windows into $out"
  src=$(fetch_source minizip "$version")
  rm -rf "$cache/build-minizip" "$out"
  mkdir -p "$cache/build-minizip" "$out/lib/pkgconfig" "$out/include/minizip"
  for f in ioapi unzip zip; do
    $triple-gcc-posix -O2 -c "$src/$f.c" -o "$cache/build-minizip/$f.o" \
      >>"$cache/minizip-build.log" 2>&1 || { tail -n 40 "$cache/minizip-build.log" >&2; return 1; }
  done
  $triple-ar rcs "$out/lib/libminizip.a" "$cache/build-minizip"/*.o
  cp "$src"/{ioapi,unzip,zip,crypt}.h "$out/include/minizip/"
  printf '%s\n' "prefix=$out" "Name: minizip" "Description: zip file reader and writer" \
    "Version: ${version%%-*}" "Libs: -L\${prefix}/lib -lminizip -l:libz.a" \
    "Cflags: -I\${prefix}/include/minizip" >"$out/lib/pkgconfig/minizip.pc"
  rm -rf "$cache/build-minizip"
  touch "$stamp"
  log "minizip ready ($((SECONDS - start)) s)"
}

deps() {
  toolchain
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  if ! flock -n 9; then
    log "another build is filling $cache; waiting for it"
    flock 9
  fi
  local start=$SECONDS ffmpeg_pid qt_pid rubberband_pid minizip_pid failed=0
  (build_ffmpeg) &
  ffmpeg_pid=$!
  (build_qt) &
  qt_pid=$!
  (build_rubberband) &
  rubberband_pid=$!
  (build_minizip) &
  minizip_pid=$!
  wait "$ffmpeg_pid" || failed=1
  wait "$qt_pid" || failed=1
  wait "$rubberband_pid" || failed=1
  wait "$minizip_pid" || failed=1
  exec 9>&-
  [ "$failed" -eq 0 ] || return 1
  log "dependencies ready ($((SECONDS - start)) s)"
}

# The program, the analyser and the tests, built against the cached dependencies. The Linux
# build folder (build/), when there, is what the analyser's output is compared with.
app() {
  [ -f "$cache/qt6/.built-$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)" ] &&
    [ -f "$cache/rubberband/.built-$(rubberband_version)" ] &&
    [ -f "$cache/minizip/.built-$(minizip_version)" ] ||
    { echo "no Windows dependencies in $cache: run $0 deps first" >&2; return 1; }
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSORVANA_WINDOWS_PREFIX="$cache" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORVANA_LINUX_BUILD="$root/build" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j"$jobs"
}

# The licence texts of what the package holds, from the source packages the dependency build
# unpacked (and the MinGW runtime's and Sorvana's own from Debian's documentation), and where
# the sources are.
# The source package's name and Debian version as unpacked in the cache (qt6-base_6.4.2+dfsg-10).
source_version() {
  local dsc
  dsc=$(find "$cache/src" -maxdepth 1 -name "$1_*.dsc" | head -n 1)
  basename "$dsc" .dsc
}

package_licenses() {
  local dir=$1 out=$1/licenses src qt_src ffmpeg_src rubberband_src minizip_src
  mkdir -p "$out"
  cp /usr/share/common-licenses/GPL-3 "$out/Sorvana-GPL-3.0.txt"
  src=$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  cp "$src/LICENSES/LGPL-3.0-only.txt" "$out/Qt-LGPL-3.0.txt"
  cp "$src/LICENSES/GPL-2.0-only.txt" "$out/Qt-GPL-2.0.txt"
  cp "$src/LICENSES/GPL-3.0-only.txt" "$out/Qt-GPL-3.0.txt"
  cp "$src/debian/copyright" "$out/Qt-copyright.txt" # the bundled third-party code's notices too
  qt_src=$(source_version qt6-base)
  src=$(find "$cache/src" -maxdepth 1 -type d -name 'ffmpeg-*' | head -n 1)
  cp "$src/COPYING.LGPLv2.1" "$out/FFmpeg-LGPL-2.1.txt"
  cp "$src/LICENSE.md" "$out/FFmpeg-LICENSE.md"
  cp "$src/debian/copyright" "$out/FFmpeg-copyright.txt"
  ffmpeg_src=$(source_version ffmpeg)
  src=$(find "$cache/src" -maxdepth 1 -type d -name 'rubberband-*' | head -n 1)
  cp "$src/COPYING" "$out/RubberBand-GPL-2.0.txt"
  cp "$src/debian/copyright" "$out/RubberBand-copyright.txt"
  rubberband_src=$(source_version rubberband)
  src=$(find "$cache/src" -maxdepth 1 -type d -name 'minizip-*' | head -n 1)
  cp "$src/debian/copyright" "$out/minizip-zlib-copyright.txt"
  minizip_src=$(source_version minizip)
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$out/zlib-copyright.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$out/GCC-runtime-copyright.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$out/MinGW-w64-copyright.txt"
  sed -e "s|@QT@|$qt_src|" -e "s|@FFMPEG@|$ffmpeg_src|" -e "s|@RUBBERBAND@|$rubberband_src|" \
    -e "s|@MINIZIP@|$minizip_src|" \
    -e "s|@VERSION@|$2|" "$root/packaging/windows/NOTICE.txt.in" >"$dir/NOTICE.txt"
}

# files.nsh for the installer: the package's files one by one (INSTALL_FILES), the same list
# to delete (DELETE_FILES) and its folders, deepest first (REMOVE_FOLDERS).
installer_file_list() {
  local dir=$1 f d win
  {
    echo '!macro INSTALL_FILES'
    while IFS= read -r d; do
      win=${d//\//\\}
      echo "  SetOutPath \"\$INSTDIR${win:+\\$win}\""
      find "$dir/$d" -maxdepth 1 -type f -printf '%P\n' | sort | while IFS= read -r f; do
        echo "  File \"$dir/${d:+$d/}$f\""
      done
    done < <(cd "$dir" && { echo; find . -mindepth 1 -type d -printf '%P\n' | sort; })
    echo '!macroend'
    echo '!macro DELETE_FILES'
    (cd "$dir" && find . -type f -printf '%P\n' | sort) | while IFS= read -r f; do
      echo "  Delete \"\$INSTDIR\\${f//\//\\}\""
    done
    echo '!macroend'
    echo '!macro REMOVE_FOLDERS'
    (cd "$dir" && find . -mindepth 1 -type d -printf '%P\n' | sort -r) | while IFS= read -r d; do
      echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""
    done
    echo '!macroend'
  } >"$2"
}

# The folder a user unpacks: the two programs (stripped), the DLLs they load, the Qt plugins
# and Qt's Japanese texts, the licences, as a zip and, with makensis, an installer.
package() {
  local version dir zip
  version=$(sed -nE 's/^project\(sorvana VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
  dir=$build/package/sorvana
  rm -rf "$build/package"
  mkdir -p "$dir"
  cp -r "$build/bin/platforms" "$build/bin/styles" "$build/bin/translations" "$dir/"
  cp "$build/bin/"{sorvana.exe,sorvana-analyze.exe} "$dir/"
  local dll
  for dll in Qt6Core Qt6Gui Qt6Widgets avcodec-* avformat-* avutil-* swresample-* \
    libstdc++-6 libgcc_s_seh-1 libwinpthread-1; do
    cp "$build/bin/"$dll.dll "$dir/"
  done
  $triple-strip --strip-unneeded "$dir"/*.exe "$dir"/*.dll "$dir"/*/*.dll
  cp "$root/packaging/windows/README.txt" "$dir/"
  package_licenses "$dir" "$version"
  zip="$build/sorvana-$version-windows-x64.zip"
  rm -f "$zip"
  (cd "$build/package" && zip -qr "$zip" sorvana)
  log "package $zip ($(du -k "$zip" | cut -f1) KiB)"
  if command -v makensis >/dev/null; then
    installer_file_list "$dir" "$build/package/files.nsh"
    # The licence page: the notice, then Sorvana's licence.
    cat "$dir/NOTICE.txt" - "$dir/licenses/Sorvana-GPL-3.0.txt" <<<"" >"$build/package/license-page.txt"
    makensis -V2 -DVERSION="$version" -DFILES="$build/package/files.nsh" \
      -DLICENSE="$build/package/license-page.txt" -DICON="$root/app/resources/icons/sorvana.ico" \
      -DOUTFILE="$build/sorvana-$version-windows-x64-setup.exe" \
      "$root/packaging/windows/sorvana.nsi" >"$build/makensis.log" 2>&1 ||
      { cat "$build/makensis.log" >&2; return 1; }
    log "installer $build/sorvana-$version-windows-x64-setup.exe" \
      "($(du -k "$build/sorvana-$version-windows-x64-setup.exe" | cut -f1) KiB)"
  fi
}

# Whether the dependency cache is complete for this machine's package versions.
cached() {
  [ -f "$cache/qt6/.built-$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null)" ] &&
    compgen -G "$cache/ffmpeg/.built-$(dpkg-query -W -f='${Version}' ffmpeg 2>/dev/null)-*" \
      >/dev/null && [ -f "$cache/rubberband/.built-$(rubberband_version)" ] &&
    [ -f "$cache/minizip/.built-$(minizip_version)" ] &&
    command -v x86_64-w64-mingw32-g++-posix wine meson >/dev/null
}

case "${1:-all}" in
  --cached) cached ;;
  toolchain) toolchain ;;
  deps) deps ;;
  app) app ;;
  package) package ;;
  all) deps && app && package ;;
  *) echo "usage: $0 [toolchain|deps|app|package|all|--cached]" >&2; exit 2 ;;
esac
