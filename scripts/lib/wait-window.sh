# Waiting on a program of ours and its X window, for every test that drives a real window
# under Xvfb with xdotool: the Linux app (packaging/tests/deb.sh) and the Windows programs
# under Wine (app/tests/windows/*.sh, packaging/tests/windows_release.sh). Sourced, not run.

# find_window PID NAME: prints the first visible window of PID whose name matches NAME (an
# extended regular expression) once one appears; fails when PID ends first or after 30 s.
# Found through the process (GTK and Wine name it on each window): a search by name alone
# would answer with any program's window of that name.
find_window() {
  local pid=$1 name=$2 window
  for _ in $(seq 1 300); do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name "$name" 2>/dev/null |
      head -n1 || true)
    if [ -n "$window" ]; then
      echo "$window"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# wait_end PID TENTHS [WINDOW KEY]: waits up to TENTHS tenths of a second for PID, started
# in the background by this shell, to end, meanwhile activating WINDOW and pressing KEY on it
# three times a second (a window found while it is still being drawn, or on a busy machine,
# may miss a press). Sets ended_status to the program's status; fails when it still runs.
ended_status=
wait_end() {
  local pid=$1 tenths=$2 window=${3:-} key=${4:-} k
  for ((k = 0; k < tenths; k++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      ended_status=0
      wait "$pid" || ended_status=$?
      return 0
    fi
    if [ -n "$window" ] && ((k % 3 == 0)); then
      xdotool windowactivate "$window" >/dev/null 2>&1 || true
      xdotool key --window "$window" "$key" >/dev/null 2>&1 || true
    fi
    sleep 0.1
  done
  return 1
}
