#!/usr/bin/env bash
# Builds the Windows preset (MinGW-w64, warnings as errors) and runs its tests under Wine, in a
# throwaway Wine prefix made for this run. One wineserver is kept up for the whole run:
# without it every test process pays about four seconds to start one. Called by test.sh, after
# the Linux dev build, whose host-side test servers the Windows tests use.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."

if [ "${1:-}" != --tests-only ]; then
  echo "== windows build"
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "dotnet not found: the WebView2 window (saydeck.exe) is NOT built or tested"
  fi
  source scripts/lib/werror-build.sh
  werror_build windows
fi

echo "== windows tests (Wine)"
# One X server for the whole Wine session: Wine's desktop process starts with the first
# program and serves every window after it, so all of them must see the same display. A
# 1080p screen, the players' most common one, on which the first window at 150 % must shrink.
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with-xvfb --screen 1920x1080x24 -- "$self" --tests-only
fi
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/saydeck-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w # the server that made the prefix ends first, so that the next one stays up
wineserver -p
# Wine's own background processes start with the first program; started here, they do not
# hold on to the output pipe of the first test listing, which CTest would wait on forever.
wineboot >/dev/null 2>&1
# A program that crashes ends with its exception's status and Wine's one-line report on its
# standard error, as on Windows without a debugger. Wine's default starts winedbg on it
# instead, which then waits on a console no one reads: the test would hang to its time limit.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
  /d false /f >/dev/null 2>&1
# Wine closes its desktop a second after the last program using it ends, and a test program
# starting in that moment fails by chance (no window: "Invalid window handle"; a console
# program: status 1, no output). One program holds the desktop for the whole run.
hold=$(mktemp)
wine build/windows/app/hold_desktop.exe </dev/null >"$hold" 2>&1 &
for _ in $(seq 1 100); do
  grep -q . "$hold" && break
  sleep 0.1
done
if ! grep -q '^holding' "$hold"; then
  echo "could not hold Wine's desktop: $(cat "$hold")"
  exit 1
fi
rm -f "$hold"

log=build/windows/ctest.log
status=0
# Standard input is never the terminal: a Windows console program that Wine starts with a
# terminal there starts its own conhost.exe on it, which takes the terminal over (raw mode)
# for as long as it runs. With two tests at a time that is two of them on one terminal, and
# a run from a shell would differ from a run in CI. The tests read nothing from it.
ctest --preset windows -j2 </dev/null >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
else
  grep -E '^[0-9]+% tests passed|Skipped\)' "$log" || true
fi

# The release's zip and installer in the same prefix, once scripts/release.sh has made them
# (test.sh does, before this script).
if compgen -G 'dist/saydeck-*-setup.exe' >/dev/null; then
  echo "== windows release tests (Wine)"
  packaging/tests/windows_release.sh dist </dev/null || status=1
else
  echo "windows release tests SKIPPED: no installer in dist/ (scripts/release.sh makes one)"
fi
exit "$status"
