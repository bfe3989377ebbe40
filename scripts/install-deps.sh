#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, when missing.
# The optional ones serve only the PipeWire suites, the package checks and the window-close check
# (openbox, wmctrl, xdotool): when they cannot be installed, ./test says so and those tests are
# skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libxcb1-dev libxcb-shm0-dev
  libpulse-dev pulseaudio pulseaudio-utils
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg libminizip-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev librubberband-dev
  fonts-ipafont-gothic xvfb xauth qt6-translations-l10n
)
# PipeWire: only these three (with the session bus). pipewire-audio-client-libraries and
# pipewire-alsa would remove pulseaudio, which the other tests use.
optional=(
  pipewire wireplumber pipewire-pulse dbus
  lintian desktop-file-utils appstream file
  openbox wmctrl xdotool
)

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Not installed: ${missing_optional[*]}; the PipeWire suites, the package checks and" >&2
    echo "the window-close check will be skipped." >&2
    echo "Install them with: sudo apt-get install ${missing_optional[*]}" >&2
  fi
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || echo "apt-get update failed; installing from the lists there are" >&2
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get install -y -qq "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  # Never at the price of a package already there (pulseaudio above all).
  if ! plan=$(apt-get install --simulate "${missing_optional[@]}" 2>&1); then
    echo "Cannot install ${missing_optional[*]}; the tests that need them will be skipped:" >&2
    echo "$plan" | tail -n 3 >&2
  elif grep -q '^Remv ' <<<"$plan"; then
    echo "Not installing ${missing_optional[*]}: it would remove" \
      "$(grep '^Remv ' <<<"$plan" | cut -d' ' -f2 | tr '\n' ' ')" >&2
    echo "The tests that need them will be skipped." >&2
  else
    echo "Installing: ${missing_optional[*]}"
    apt-get install -y -qq "${missing_optional[@]}" ||
      echo "Installing ${missing_optional[*]} failed; the tests that need them will be skipped." >&2
  fi
fi
