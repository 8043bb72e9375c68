# Shared by the Wine window tests (sourced): finding a program's window and closing its
# message box, under the X server of DISPLAY.

# Prints the id of the first window whose title matches `pattern`, waiting up to 30 s while
# process `pid` runs; prints nothing when none came.
wait_for_window() {
  local pattern=$1 pid=$2 found=
  for _ in $(seq 1 300); do
    found=$(xdotool search --name "$pattern" 2>/dev/null | head -n1)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$found"
}

# Closes message box `box` of process `pid` with Return and waits for the process to end,
# up to 30 s; its status in `status`, or returns 1 when it is still running. A box found while
# it is still being drawn may miss the first key, so the key is pressed until the end.
close_box() {
  local box=$1 pid=$2
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      return 0
    fi
    xdotool key --window "$box" Return >/dev/null 2>&1 || true
    sleep 0.3
  done
  return 1
}
