#!/usr/bin/env bash
# The download benchmark: the launcher's engine against aria2c and curl --parallel on the same
# files from the same loopback HTTPS server (nginx, HTTP/2 and HTTP/1.1 by ALPN), in three
# profiles: direct; 25 ms added each way (50 ms round trip); the same plus 10 MB/s per connection.
# Every tool checks every file's SHA-1 (curl afterwards with sha1sum, inside the timing).
# Prints one line per tool and profile: wall seconds, CPU seconds (user+system), peak RSS.
#
#   bench/download/run.sh [profile...]      profiles: direct latency limited (default: all)
# Needs: build-bench/bin/orvi-fetch-bench (scripts/bench builds it), nginx, aria2c, curl, python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=${ORVI_BENCH_DIR:-/tmp/orvi-dl-bench}
tool=${ORVI_FETCH_TOOL:-$PWD/build-bench/bin/orvi-fetch-bench}
small=${ORVI_BENCH_SMALL:-4000}
large=${ORVI_BENCH_LARGE:-20}
profiles=("$@")
[ ${#profiles[@]} -gt 0 ] || profiles=(direct latency limited)
mkdir -p "$work"

if [ ! -f "$work/list.tsv" ]; then python3 bench/download/make_files.py "$work" "$small" "$large"; fi

# A private CA and a certificate for 127.0.0.1.
if [ ! -f "$work/ca.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "/CN=orvi bench CA" \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
  printf "subjectAltName=IP:127.0.0.1,DNS:localhost\n" >"$work/ext.cnf"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 30 \
    -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null
fi

cat >"$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  http2_max_concurrent_streams 256;
  types { application/octet-stream bin; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:18443 ssl http2;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    root $work/files;
  }
}
CONF

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
}
trap cleanup EXIT
nginx -c "$work/nginx.conf" -p "$work"
python3 bench/download/delay_relay.py 18444 18443 25 & pids+=($!)
python3 bench/download/delay_relay.py 18445 18443 25 10000000 & pids+=($!)
sleep 1

port_of() { case $1 in direct) echo 18443 ;; latency) echo 18444 ;; limited) echo 18445 ;; esac; }

# Lists for each tool and port.
make_lists() {
  local port=$1 base="https://127.0.0.1:$1/"
  awk -F'\t' -v b="$base" '{print b $1 "\t" $1 "\t" $2 "\t" $3}' "$work/list.tsv" >"$work/orvi-$port.tsv"
  awk -F'\t' -v b="$base" '{print b $1 "\n  out=" $1 "\n  checksum=sha-1=" $3}' "$work/list.tsv" >"$work/aria2-$port.txt"
  awk -F'\t' -v b="$base" '{print "url = \"" b $1 "\"\noutput = \"" $1 "\""}' "$work/list.tsv" >"$work/curl-$port.cfg"
  awk -F'\t' '{print $3 "  " $1}' "$work/list.tsv" >"$work/sha1sums.txt"
}

# Runs a command under /usr/bin/time; appends "wall user sys maxrss_kb" to the named file.
timed() {
  local into=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.tmp" "$@"
  cat "$work/time.tmp" >>"$into"
}

report() {
  local name=$1 profile=$2 file=$3
  awk -v n="$name" -v p="$profile" '{w+=$1; c+=$2+$3; if ($4>m) m=$4} END {
    printf "%-9s %-18s wall %7.2f s   cpu %7.2f s   peak rss %6.1f MB\n", p, n, w, c, m/1024 }' "$file"
}

for profile in "${profiles[@]}"; do
  port=$(port_of "$profile")
  make_lists "$port"
  for t in orvi aria2c curl-h2 curl-h1.1; do
    out="$work/out-$t"
    rm -rf "$out" "$work/t-$t"
    mkdir -p "$out"
    sync
    case $t in
      orvi) timed "$work/t-$t" "$tool" "$work/orvi-$port.tsv" "$out" "$work/ca.pem" 64 >/dev/null ;;
      aria2c) timed "$work/t-$t" aria2c -i "$work/aria2-$port.txt" -d "$out" -j64 -x16 -s16 -k1M \
                --check-integrity=true --ca-certificate="$work/ca.pem" --file-allocation=none \
                --console-log-level=error --summary-interval=0 --download-result=hide -q ;;
      curl-h2) timed "$work/t-$t" curl -sS --no-progress-meter --parallel --parallel-max 64 --http2 --cacert "$work/ca.pem" \
                 --create-dirs --output-dir "$out" -K "$work/curl-$port.cfg"
               (cd "$out" && timed "$work/t-$t" sha1sum --quiet -c "$work/sha1sums.txt") ;;
      curl-h1.1) timed "$work/t-$t" curl -sS --no-progress-meter --parallel --parallel-max 64 --http1.1 --cacert "$work/ca.pem" \
                   --create-dirs --output-dir "$out" -K "$work/curl-$port.cfg"
                 (cd "$out" && timed "$work/t-$t" sha1sum --quiet -c "$work/sha1sums.txt") ;;
    esac
    report "$t" "$profile" "$work/t-$t"
    rm -rf "$out"
  done
done
