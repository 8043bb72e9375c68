#!/usr/bin/env bash
# saydeck.exe started under Wine while a Saydeck of the same user runs: it must end at once
# with status 0, without a window or box of its own, and bring the running one forward. The
# running one is first instance_check.exe (the instance mutex and a minimised window of
# Saydeck's class; it ends with 0 once that window is restored and in the foreground), then a
# real saydeck.exe, which holds the mutex while its box says why it cannot start (its window
# never exists under Wine, where there is no WebView2 runtime). Runs in the X server of
# DISPLAY; WINEPREFIX names the test prefix.
#
#   single_instance.sh build/windows/app/saydeck.exe build/windows/app/instance_check.exe
set -uo pipefail
# Wine's windows need an X server; one of our own when none is given.
if [ -z "${DISPLAY:-}" ]; then
  exec "$(dirname "$0")/../../../scripts/with-xvfb" -- "$0" "$@"
fi
source "$(dirname "$0")/../../../scripts/lib/wait-window.sh"
saydeck=$1
check=$2
out=$(mktemp -d)
first=
trap 'rm -rf "$out"; [ -n "$first" ] && kill "$first" 2>/dev/null' EXIT

fail() {
  echo "$1"
  shift
  [ $# -eq 0 ] || cat "$@"
  exit 1
}

# Starts saydeck.exe again: it must end by itself, with 0, and tell of no failure.
start_again() {
  wine "$saydeck" >"$out/again.out" 2>"$out/again.err" &
  local again=$!
  if ! wait_end "$again" 200; then
    kill "$again" 2>/dev/null
    fail "saydeck.exe started again did not end by itself ($1)" "$out/again.err"
  fi
  [ "$ended_status" -eq 0 ] ||
    fail "saydeck.exe started again ended with $ended_status ($1)" "$out/again.err"
  if grep -q "error while running" "$out/again.err"; then
    fail "saydeck.exe started again reported a failure ($1):" "$out/again.err"
  fi
}

# 1. A running Saydeck with a minimised window.
wine "$check" >"$out/check.out" 2>&1 &
first=$!
for _ in $(seq 1 300); do
  grep -q ready "$out/check.out" && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
grep -q ready "$out/check.out" || fail "instance_check.exe did not start:" "$out/check.out"
start_again "beside a minimised window"
wait_end "$first" 300 || fail "the running window was not brought forward:" "$out/check.out"
first=
[ "$ended_status" -eq 0 ] || fail "the running window was not brought forward:" "$out/check.out"
echo "a second start restored the running window and brought it to the foreground"

# 2. A running saydeck.exe showing why it cannot start. It is also the first start after the
# stand-in ended, so it shows its box only if the ended instance left no mutex behind.
wine "$saydeck" >/dev/null 2>"$out/first.err" &
first=$!
box=$(find_window "$first" '^Saydeck$') ||
  fail "the first saydeck.exe showed no box" "$out/first.err"
start_again "beside a start-failure box"
boxes=$(xdotool search --name '^Saydeck$' 2>/dev/null | wc -l)
[ "$boxes" -eq 1 ] || fail "$boxes windows titled Saydeck after the second start, not 1"
echo "a second start beside the box ended at once with status 0 and no box of its own"
wait_end "$first" 300 "$box" Return ||
  fail "the first saydeck.exe did not end after its box closed"
first=
