#!/usr/bin/env bash
# Status of N loopback servers queried at once: the launcher's client against an independent
# client from npm, on the same servers, several rounds each.
#   bench/status/run.sh BUILD_DIR [N] [ROUNDS]
# The npm client is installed into a scratch folder (not the interface's packages).
set -euo pipefail
build=${1:?build folder}
n=${2:-100}
rounds=${3:-5}
tool="$build/bin/orvi-status-bench"
here=$(cd "$(dirname "$0")" && pwd)
peer_dir=${PEER_DIR:-/tmp/orvi-status-peer}
if [ ! -d "$peer_dir/node_modules/minecraft-server-util" ]; then
  mkdir -p "$peer_dir"
  (cd "$peer_dir" && npm install --silent --no-audit --no-fund minecraft-server-util >/dev/null)
fi
coproc SERVERS { "$tool" serve "$n"; }
read -r ports <&"${SERVERS[0]}"
for i in $(seq "$rounds"); do
  "$tool" query $ports
  node "$here/peer.mjs" "$peer_dir/node_modules" $ports
done
exec {SERVERS[1]}>&-
wait
