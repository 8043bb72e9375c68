#!/usr/bin/env bash
# Builds Saydeck and its joke-line service (the `local` preset: an optimised build whose
# joke-line address is the service on this machine) and starts both, having installed what
# building and running them needs, when it is missing (no test tools). The service ends when
# the app ends.
#
# The app and the service talk in plain HTTP over the loopback interface: nothing leaves the
# machine, so TLS would protect nothing, and it would need the app to trust a certificate
# made here (a change to the system's trust, or to the app's environment, for no gain).
# Release builds ask the maker's service over HTTPS; the tests cover that path.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --app
cmake --preset local >/dev/null
cmake --build --preset local

# The address the app was built with, read back from the build rather than written twice.
base=$(sed -n 's/^SAYDECK_GOOF_BASE_URL:[A-Z]*=//p' build/local/CMakeCache.txt)
case $base in
http://127.0.0.1:*) ;;
*)
  echo "build/local asks the joke-line service at '$base', not on this machine: run" >&2
  echo "  cmake --preset local --fresh" >&2
  exit 1
  ;;
esac

log=build/local/goofd.log
# The service gets SIGTERM when this script ends in any way, even killed outright, so it
# never outlives the app it was started for.
setpriv --pdeathsig TERM build/local/service/saydeck-goofd --http "${base#http://}" \
  >"$log" 2>&1 </dev/null &
service=$!
stop_service() {
  kill -TERM "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
}
trap stop_service EXIT

for _ in $(seq 100); do
  grep -q '^listening on ' "$log" && break
  if [ ! -e "/proc/$service" ] || grep -q '^State:[[:space:]]*Z' "/proc/$service/status" 2>/dev/null; then
    # Most often a Saydeck started earlier still runs with its own service on this port:
    # this start then only brings that window forward.
    echo "the joke-line service did not start ($(tail -n 1 "$log")); starting the app without it"
    break
  fi
  sleep 0.1
done

build/local/app/saydeck
