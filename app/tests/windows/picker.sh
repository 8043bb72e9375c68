#!/usr/bin/env bash
# The folder picker under Wine: picker_check.exe opens it from a worker thread. Closing it
# with alt+F4 must give null, and the worker must go on. Opened on a start folder (written
# with forward slashes, as Steam writes its own), the name of a folder in it typed and
# accepted must give that folder: the name is read where the picker opened. Runs in the X
# server of DISPLAY; WINEPREFIX names the test prefix.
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

# start_picker [START]: runs picker_check.exe [START] in the background (pid) and finds its
# picker (dialog).
start_picker() {
  wine "$exe" "$@" >"$out/stdout" 2>"$out/stderr" &
  pid=$!
  if ! dialog=$(find_window "$pid" "^Choose CS2's cfg folder"); then
    echo "the folder picker did not appear"
    cat "$out/stdout" "$out/stderr"
    exit 1
  fi
  echo "picker found: $(xdotool getwindowname "$dialog")"
}

# ended_with EXPECTED: picker_check.exe has ended (waited for with wait_end), printed "picked:
# EXPECTED" and gone on.
ended_with() {
  local status=$ended_status
  pid=
  tr -d '\r' <"$out/stdout" >"$out/lines"
  if [ "$status" -ne 0 ] || ! grep -qxF "picked: $1" "$out/lines" ||
    ! grep -qx 'worker went on' "$out/lines"; then
    echo "unexpected end (status $status), not picked: $1"
    cat "$out/lines" "$out/stderr"
    exit 1
  fi
}

start_picker
if ! wait_end "$pid" 300 "$dialog" alt+F4; then
  echo "picker_check.exe still running after the picker was closed"
  cat "$out/stdout"
  exit 1
fi
ended_with null
echo "cancelled picker gave null and the worker went on"

# Beyond ASCII, so that the folder goes to the dialog as UTF-16 whole.
mkdir -p "$out/Jörg's cfg/inside"
folder=$(winepath -w "$out/Jörg's cfg" | tr -d '\r')
start_picker "${folder//\\//}"
# The name typed over whatever the box holds, so a try that lost keys on a busy machine is
# simply made again.
typed=
for _ in $(seq 1 10); do
  xdotool windowfocus --sync "$dialog" >/dev/null 2>&1 || true
  xdotool key End shift+Home >/dev/null 2>&1 || true
  xdotool type inside >/dev/null 2>&1 || true
  xdotool key Return >/dev/null 2>&1 || true
  if wait_end "$pid" 30; then
    typed=yes
    break
  fi
done
if [ -z "$typed" ]; then
  echo "picker_check.exe still running after the folder was typed"
  cat "$out/stdout"
  exit 1
fi
picked="$folder\\inside"
ended_with "\"${picked//\\/\\\\}\""
echo "the picker opened on $folder"
