#!/usr/bin/env bash
# saydeck.exe under Wine, where no WebView2 runtime exists: it must say so in a message box
# titled "Saydeck", print the same text on standard error, and end with a failure status once
# the box is closed. Runs in the X server of DISPLAY; WINEPREFIX names the test prefix.
#
#   start_failure.sh build/windows/app/saydeck.exe
set -uo pipefail
# Wine's windows need an X server; one of our own when none is given.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
source "$(dirname "$0")/wine_windows.sh"
exe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT

wine "$exe" >"$out/stdout" 2>"$out/stderr" &
pid=$!

box=$(wait_for_window '^Saydeck$' "$pid")
if [ -z "$box" ]; then
  echo "no window titled Saydeck appeared"
  cat "$out/stderr"
  exit 1
fi
echo "message box found"
if ! close_box "$box" "$pid"; then
  echo "saydeck.exe still running after its box was closed"
  exit 1
fi
pid=

expected="error while running Saydeck: the Microsoft Edge WebView2 Runtime is not installed."
if ! grep -qF "$expected" "$out/stderr"; then
  echo "standard error does not say: $expected"
  cat "$out/stderr"
  exit 1
fi
if [ "$status" -eq 0 ]; then
  echo "saydeck.exe ended with status 0 after failing to start"
  exit 1
fi
echo "saydeck.exe reported the missing runtime and ended with status $status"
