#!/usr/bin/env bash
# The folder picker under Wine: picker_check.exe opens it from a worker thread; closing it
# with alt+F4 must give null, and the worker must go on. Runs in the X server of DISPLAY;
# WINEPREFIX names the test prefix.
#
#   picker.sh build/windows/app/picker_check.exe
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

dialog=$(wait_for_window "^Choose CS2's cfg folder" "$pid")
if [ -z "$dialog" ]; then
  echo "the folder picker did not appear"
  cat "$out/stdout" "$out/stderr"
  exit 1
fi
echo "picker found: $(xdotool getwindowname "$dialog")"
# A dialog found while it is still being drawn, or on a busy machine, may miss the key: it is
# pressed again while the dialog is there, until the program ends (up to 30 s).
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  if xdotool getwindowname "$dialog" >/dev/null 2>&1; then
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool key --window "$dialog" alt+F4 2>/dev/null || true
  fi
  sleep 0.3
done
if kill -0 "$pid" 2>/dev/null; then
  echo "picker_check.exe still running after the picker was closed"
  cat "$out/stdout"
  exit 1
fi
wait "$pid"
status=$?
pid=
tr -d '\r' <"$out/stdout" >"$out/lines"
if [ "$status" -ne 0 ] || ! grep -qx 'picked: null' "$out/lines" ||
  ! grep -qx 'worker went on' "$out/lines"; then
  echo "unexpected end (status $status):"
  cat "$out/lines" "$out/stderr"
  exit 1
fi
echo "cancelled picker gave null and the worker went on"
