#!/usr/bin/env bash
# The peer of the install-plan benchmark: the plan's files with curl --parallel into a staging
# folder, checked with sha1sum -c, then moved into the mods folder.
#   curl_install.sh LIST MODS PORT CA_FILE PARALLEL
# LIST has one "url sha1 name" line a file; cdn.modrinth.com:443 is sent to 127.0.0.1:PORT.
set -euo pipefail
list=$1 mods=$2 port=$3 ca=$4 parallel=$5
staging=$(mktemp -d "$mods/../.staging.XXXXXX")
args=()
sums=$staging.sha1
: > "$sums"
while read -r url sha1 name; do
  args+=(-o "$staging/$name" "$url")
  printf '%s  %s\n' "$sha1" "$staging/$name" >> "$sums"
done < "$list"
curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max "$parallel" \
  --connect-to "cdn.modrinth.com:443:127.0.0.1:$port" --cacert "$ca" "${args[@]}"
sha1sum -c --quiet "$sums"
mv "$staging"/* "$mods"/
rmdir "$staging"
rm "$sums"
