#!/usr/bin/env bash
# The folder picker under Wine: picker_check.exe opens it from a worker thread; closing it
# with alt+F4 must give null, and the worker must go on. Runs in the X server of DISPLAY;
# WINEPREFIX names the test prefix.
#
#   picker.sh build/windows/app/picker_check.exe
set -uo pipefail
# Wine's windows need an X server; one of our own when none is given.
if [ -z "${DISPLAY:-}" ]; then
  exec "$(dirname "$0")/../../../scripts/with-xvfb" -- "$0" "$@"
fi
source "$(dirname "$0")/../../../scripts/lib/wait-window.sh"
exe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT

wine "$exe" >"$out/stdout" 2>"$out/stderr" &
pid=$!

if ! dialog=$(find_window "$pid" "^Choose CS2's cfg folder"); then
  echo "the folder picker did not appear"
  cat "$out/stdout" "$out/stderr"
  exit 1
fi
echo "picker found: $(xdotool getwindowname "$dialog")"
if ! wait_end "$pid" 300 "$dialog" alt+F4; then
  echo "picker_check.exe still running after the picker was closed"
  cat "$out/stdout"
  exit 1
fi
pid=
status=$ended_status
tr -d '\r' <"$out/stdout" >"$out/lines"
if [ "$status" -ne 0 ] || ! grep -qx 'picked: null' "$out/lines" ||
  ! grep -qx 'worker went on' "$out/lines"; then
  echo "unexpected end (status $status):"
  cat "$out/lines" "$out/stderr"
  exit 1
fi
echo "cancelled picker gave null and the worker went on"
