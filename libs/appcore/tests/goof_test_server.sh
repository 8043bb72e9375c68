#!/usr/bin/env bash
# Starts and stops the joke-line tests' scenario server for CTest's fixture.
#
#   goof_test_server.sh start SERVER DIR   starts SERVER in the background; returns once it
#                                          has written DIR/ports
#   goof_test_server.sh stop DIR           stops the server started for DIR
set -euo pipefail

# Whether process $1 runs: once ended it may stay a zombie for a while, since its parent,
# the shell that started it, is gone and whoever adopted it may be slow to reap it.
alive() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
  local dir=$1
  if [ -f "$dir/pid" ]; then
    local pid
    pid=$(cat "$dir/pid")
    # Only the server this script started: a stale pid may have passed to another process.
    if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "--ports $dir/ports"; then
      kill "$pid"
      for _ in $(seq 50); do
        alive "$pid" || break
        sleep 0.1
      done
    fi
    rm -f "$dir/pid"
  fi
  rm -f "$dir/ports"
}

case ${1-} in
start)
  server=$2 dir=$3
  if [ ! -x "$server" ]; then
    echo "no goof test server at '$server'." >&2
    echo "A Windows build takes it from the Linux dev build: run" >&2
    echo "  cmake --build --preset dev --target goof_test_server" >&2
    echo "or set SAYDECK_GOOF_TEST_SERVER to one." >&2
    exit 1
  fi
  mkdir -p "$dir"
  stop "$dir" # one left over from a run that never stopped it
  "$server" --ports "$dir/ports" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    if [ -f "$dir/ports" ]; then
      cat "$dir/ports"
      exit 0
    fi
    if ! alive "$(cat "$dir/pid")"; then
      break
    fi
    sleep 0.1
  done
  echo "the goof test server did not start:" >&2
  cat "$dir/log" >&2
  stop "$dir"
  exit 1
  ;;
stop)
  stop "$2"
  ;;
*)
  echo "usage: $0 start SERVER DIR | stop DIR" >&2
  exit 2
  ;;
esac
