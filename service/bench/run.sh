#!/usr/bin/env bash
# The joke-line service's benchmark: prints figures, judges nothing.
#
#   service/bench/run.sh            (REQUESTS=20000 THREADS=$(nproc) to change the load)
#
# Side by side in one run, with the same certificate (ECDSA P-256), the same load generator
# and the same number of threads or worker processes: saydeck-goofd, and its floor, nginx
# answering a fixed {"line":"..."} body. For each: every request on a new connection with
# its own full TLS handshake (as the app makes them), 64 at once; then the same over 64
# kept-alive connections; requests/s, median and p99 latency, and the server's peak memory
# (VmHWM; for nginx, master and workers added up). Last, the memory of each with 1,000 idle
# TLS connections open, each after one request.
set -eu
cd "$(dirname "$0")/../.."

scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target goofd_load saydeck-goofd -- -j2 >/dev/null

requests=${REQUESTS:-20000}
threads=${THREADS:-$(nproc)}
idle=1000
bin=build/bench/service
load=$bin/bench/goofd_load
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# The program as built, with its grammar engine and the data of the source tree.
program=$bin/saydeck-goofd

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Sum of VmHWM (or VmRSS) in KiB over a process and its children.
memory_kib() {
  local field=$1 pid=$2 total=0 p
  for p in $pid $(pgrep -P "$pid" || true); do
    total=$((total + $(awk -v f="$field:" '$1 == f {print $2}' "/proc/$p/status")))
  done
  echo "$total"
}

start_goofd() {
  "$program" --https 127.0.0.1:0 --cert "$work/cert.pem" --key "$work/key.pem" --rate 0 \
    --threads "$threads" --max-connections 4096 --head-timeout 300 \
    >"$work/goofd.out" 2>"$work/goofd.log" &
  server=$!
  pids+=("$server")
  until grep -q "listening on" "$work/goofd.out"; do
    kill -0 "$server" 2>/dev/null || { cat "$work/goofd.log" >&2; exit 1; }
    sleep 0.05
  done
  port=$(sed -n 's/^listening on https:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$work/goofd.out")
}

start_nginx() {
  port=$(free_port)
  cat >"$work/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  keepalive_requests 1000000;
  keepalive_timeout 300s;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    location = /api/goof {
      default_type application/json;
      return 200 '{"line":"Dave died first again, the floor knows him by name now"}';
    }
  }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
  server=$!
  pids+=("$server")
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.05; done
}

# CPU time in clock ticks used so far by a process and its children (nginx's workers).
cpu_ticks() {
  local total=0 p
  for p in $1 $(pgrep -P "$1" || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat")))
  done
  echo "$total"
}

stop_server() {
  kill -TERM "$server"
  wait "$server" 2>/dev/null || true
}

# One load phase against a fresh server: prints "rps median p99 peak_kib failures
# cpu_ms_per_request". The CPU time the server spent per request is the figure that other
# work on a shared machine disturbs least.
phase() {
  local who=$1 mode=$2 figures before after peak
  "start_$who"
  before=$(cpu_ticks "$server")
  figures=$("$load" --port "$port" --ca "$work/cert.pem" --requests "$requests" \
    --concurrency 64 "$mode")
  after=$(cpu_ticks "$server")
  peak=$(memory_kib VmHWM "$server")
  stop_server
  echo "$figures" | awk -v peak="$peak" -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    '{print $8, $10, $12, peak, $4, ticks * 1000 / hz / $2}'
}

idle_memory() {
  local who=$1 kib
  "start_$who"
  mkfifo "$work/hold"
  "$load" --port "$port" --ca "$work/cert.pem" --idle "$idle" <"$work/hold" >"$work/idle.out" &
  local holder=$!
  exec 4>"$work/hold"
  until grep -q "^open" "$work/idle.out" 2>/dev/null; do sleep 0.1; done
  sleep 0.5
  kib="$(memory_kib VmRSS "$server") $(memory_kib VmHWM "$server")"
  exec 4>&-
  wait "$holder" || true
  rm "$work/hold"
  stop_server
  echo "$kib"
}

echo "saydeck-goofd: $program; $threads threads, and nginx with $threads workers; $(nproc) cores"
echo "requests per phase: $requests, 64 at once"
declare -A result
for mode in --new --keep-alive; do
  for who in goofd nginx; do
    result[$who$mode]=$(phase "$who" "$mode")
  done
done
goofd_idle=$(idle_memory goofd)
nginx_idle=$(idle_memory nginx)

python3 - "${result[goofd--new]}" "${result[nginx--new]}" "${result[goofd--keep-alive]}" \
  "${result[nginx--keep-alive]}" "$goofd_idle" "$nginx_idle" "$idle" <<'PY'
import sys
def row(text):
    rps, median, p99, peak, failures, cpu = text.split()
    return float(rps), float(median), float(p99), int(peak) / 1024, int(failures), float(cpu)
gn, nn, gk, nk = (row(a) for a in sys.argv[1:5])
print(f"{'':30}{'req/s':>10}{'median ms':>11}{'p99 ms':>9}{'peak MiB':>10}{'failed':>8}"
      f"{'CPU ms/req':>12}")
for name, r in (("goofd, new TLS connection", gn), ("nginx, new TLS connection", nn),
                ("goofd, keep-alive", gk), ("nginx, keep-alive", nk)):
    print(f"{name:30}{r[0]:10.0f}{r[1]:11.2f}{r[2]:9.2f}{r[3]:10.1f}{r[4]:8d}{r[5]:12.3f}")
print(f"new connections: goofd/nginx req/s {gn[0] / nn[0]:.2f}x (target >= 0.8x), "
      f"p99 {gn[2] / nn[2]:.2f}x (target <= 1.25x)")
print(f"keep-alive:      goofd/nginx req/s {gk[0] / nk[0]:.2f}x, p99 {gk[2] / nk[2]:.2f}x")
print(f"server CPU per request, goofd/nginx: new connections {gn[5] / nn[5]:.2f}x, "
      f"keep-alive {gk[5] / nk[5]:.2f}x")
idle = sys.argv[7]
for name, text in (("goofd", sys.argv[5]), ("nginx", sys.argv[6])):
    rss, hwm = (int(v) / 1024 for v in text.split())
    print(f"{name} with {idle} idle TLS connections: {rss:.1f} MiB resident, peak {hwm:.1f} MiB"
          + (" (target <= 64 MiB)" if name == "goofd" else ""))
PY
