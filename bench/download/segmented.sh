#!/usr/bin/env bash
# The segmented-download and small-file benchmark: the launcher's engine against aria2c
# (-x16 -s16, when it is installed) and curl on the same files from the same loopback server
# (bench/download/range_server.py: HTTP/1.1 with ranges, 30 ms added before every answer), in
# one run:
#   large        one 256 MB file, no per-connection limit
#   large-limit  the same with a per-connection limit (and an aggregate limit of the "link"); also
#                what 16 ranged curl requests at once get from that server (its ceiling here)
#   large-home   the same on a home link: 25 MB/s in all, 2.5 MB/s per connection (a single
#                stream at that rate takes about 107 s)
#   small        4,000 files of 1-64 KB
#   again        the engine once more over the finished small-file folder: every file present
# Every tool checks the SHA-1 of every file (curl and aria2c afterwards, inside the timing).
# For the limited cases the share of the link each tool used is printed: the file's size over its
# wall time, against the link's rate.
#
#   bench/download/segmented.sh
#   ORVI_BENCH_CASES="large-limit large-home" bench/download/segmented.sh   (only the cases named;
#                 the ceiling runs with large-limit, "small" stands for small and again)
#   ORVI_BENCH_TOOLS="orvi" ...   (only the tools named for the large cases: orvi, curl, aria2c)
# Needs: build-bench/bin/orvi-fetch-bench (scripts/bench builds it), curl, python3; aria2c optional.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=${ORVI_BENCH_DIR:-/tmp/orvi-seg-bench}
tool=${ORVI_FETCH_TOOL:-$PWD/build-bench/bin/orvi-fetch-bench}
conn_rate=${ORVI_BENCH_CONN_RATE:-20000000}   # bytes per second per connection
link_rate=${ORVI_BENCH_LINK_RATE:-200000000}  # bytes per second of the whole link
home_conn_rate=${ORVI_BENCH_HOME_CONN_RATE:-2500000}
home_link_rate=${ORVI_BENCH_HOME_LINK_RATE:-25000000}
port=18480
cases=${ORVI_BENCH_CASES:-large large-limit large-home small}
tools=${ORVI_BENCH_TOOLS:-orvi curl aria2c}
wanted() { [[ " $cases " == *" $1 "* ]]; }
tool_wanted() { [[ " $tools " == *" $1 "* ]]; }
mkdir -p "$work/files/small"

if [ ! -f "$work/files/big.bin" ]; then head -c 268435456 /dev/urandom >"$work/files/big.bin"; fi
if [ ! -f "$work/small.tsv" ]; then
  python3 - "$work" <<'PY'
import hashlib, os, random, sys
work = sys.argv[1]
rnd = random.Random(4000)
with open(os.path.join(work, "small.tsv"), "w") as out:
    for i in range(4000):
        data = rnd.randbytes(rnd.randint(1024, 65536))
        name = "small/f%04d.bin" % i
        with open(os.path.join(work, "files", name), "wb") as f:
            f.write(data)
        out.write("%s\t%d\t%s\n" % (name, len(data), hashlib.sha1(data).hexdigest()))
PY
fi
big_sha=$(sha1sum "$work/files/big.bin" | cut -d' ' -f1)
big_size=$(stat -c %s "$work/files/big.bin")

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
start_server() {  # port, extra arguments
  python3 bench/download/range_server.py "$work/files" "$@" & pids+=($!)
}
start_server $port --latency-ms 30
start_server $((port + 1)) --latency-ms 30 --conn-rate "$conn_rate" --total-rate "$link_rate"
start_server $((port + 2)) --latency-ms 30 --conn-rate "$home_conn_rate" --total-rate "$home_link_rate"
for p in $port $((port + 1)) $((port + 2)); do
  for _ in $(seq 50); do curl -s "http://127.0.0.1:$p/__stats" >/dev/null && break; sleep 0.1; done
done
stats() { curl -s "http://127.0.0.1:$1/__stats"; }

timed() {  # result-name command...: wall seconds into $work/t-<name>
  local name=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc >"$work/t-$name"
}
line() {  # case tool [link rate]
  local t
  t=$(cat "$work/t-$1-$2")
  if [ -n "${3:-}" ]; then
    printf "%-12s %-8s wall %7.2f s  %5.1f %% of the link\n" "$1" "$2" "$t" "$(echo "100 * $big_size / $t / $3" | bc -l)"
  else
    printf "%-12s %-8s wall %7.2f s\n" "$1" "$2" "$t"
  fi
}

for case in large large-limit large-home; do
  wanted "$case" || continue
  p=$port link=""
  [ "$case" = large-limit ] && p=$((port + 1)) link=$link_rate
  [ "$case" = large-home ] && p=$((port + 2)) link=$home_link_rate
  url="http://127.0.0.1:$p/big.bin"
  printf "%s\tbig.bin\t%s\t%s\n" "$url" "$big_size" "$big_sha" >"$work/big-$p.tsv"
  if tool_wanted orvi; then
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    timed "$case-orvi" "$tool" "$work/big-$p.tsv" "$work/out" /dev/null 1 >/dev/null
    line "$case" orvi $link
  fi
  if tool_wanted curl; then
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    timed "$case-curl" bash -c "curl -sS -o '$work/out/big.bin' '$url' && echo '$big_sha  $work/out/big.bin' | sha1sum --quiet -c"
    line "$case" curl $link
  fi
  if tool_wanted aria2c && command -v aria2c >/dev/null; then
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    timed "$case-aria2c" aria2c -x16 -s16 -k1M -d "$work/out" -o big.bin --checksum="sha-1=$big_sha" \
      --check-integrity=true --file-allocation=none --console-log-level=error --summary-interval=0 -q "$url"
    line "$case" aria2c $link
  fi
done

# What the limited server delivers on this machine at all: 16 curl processes, one range each.
ceiling() {
  local url="http://127.0.0.1:$((port + 1))/big.bin" part=$((big_size / 16)) i a b got=()
  for i in $(seq 0 15); do
    a=$((i * part)); b=$((a + part - 1)); [ "$i" = 15 ] && b=$((big_size - 1))
    curl -sS -o /dev/null -r "$a-$b" "$url" & got+=($!)
  done
  wait "${got[@]}"
}
if wanted large-limit; then
  timed large-limit-ceiling ceiling
  line large-limit ceiling "$link_rate"
fi
wanted small || exit 0

awk -F'\t' -v b="http://127.0.0.1:$port/" '{print b $1 "\t" $1 "\t" $2 "\t" $3}' "$work/small.tsv" >"$work/small-orvi.tsv"
awk -F'\t' -v b="http://127.0.0.1:$port/" '{print "url = \"" b $1 "\"\noutput = \"" $1 "\""}' "$work/small.tsv" >"$work/small-curl.cfg"
awk -F'\t' '{print $3 "  " $1}' "$work/small.tsv" >"$work/small-sha1.txt"
rm -rf "$work/out"; mkdir -p "$work/out"; sync
timed small-orvi "$tool" "$work/small-orvi.tsv" "$work/out" /dev/null 64 >/dev/null
line small orvi
before=$(stats $port)
timed again-orvi "$tool" "$work/small-orvi.tsv" "$work/out" /dev/null 64 >/dev/null
line again orvi
echo "again        requests $(( $(stats $port) - before ))"
rm -rf "$work/out"; mkdir -p "$work/out"; sync
timed small-curl bash -c "curl -sS --parallel --parallel-max 64 --create-dirs --output-dir '$work/out' -K '$work/small-curl.cfg' && cd '$work/out' && sha1sum --quiet -c '$work/small-sha1.txt'"
line small curl
if command -v aria2c >/dev/null; then
  awk -F'\t' -v b="http://127.0.0.1:$port/" '{print b $1 "\n  out=" $1 "\n  checksum=sha-1=" $3}' "$work/small.tsv" >"$work/small-aria2.txt"
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  timed small-aria2c aria2c -i "$work/small-aria2.txt" -d "$work/out" -j64 --check-integrity=true --file-allocation=none \
    --console-log-level=error --summary-interval=0 --download-result=hide -q
  line small aria2c
else
  echo "aria2c is not installed: measured against curl only"
fi
rm -rf "$work/out"
