#!/usr/bin/env bash
# setup: makes the test prefix when missing and keeps one wine server running for the tests;
# cleanup: ends that server. Wine's background services are started here, with their output
# going nowhere: started by a test, they would inherit its output pipe and CTest would wait
# on it forever.
set -u
export WINEPREFIX=${SORVANA_WINEPREFIX:?SORVANA_WINEPREFIX is not set}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
case "${1:-}" in
  setup)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1
    status=$?
    [ $status -eq 0 ] || echo "wine cmd /c exit failed with $status" >&2
    exit $status
    ;;
  cleanup)
    wineserver -k </dev/null >/dev/null 2>&1
    exit 0
    ;;
  *)
    echo "usage: $0 setup|cleanup" >&2
    exit 2
    ;;
esac
