#!/usr/bin/env bash
# Runs a Windows executable under Wine in the test prefix (SORVANA_WINEPREFIX), quietly: the
# tests' emulator. The exit code is the program's.
set -u
export WINEPREFIX=${SORVANA_WINEPREFIX:?SORVANA_WINEPREFIX is not set}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or browser engine installs prompted for in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
