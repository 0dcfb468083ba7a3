#!/usr/bin/env bash
# Installs Orvane into a temporary prefix, builds examples/straight-line
# against it with find_package(Orvane), and runs the example end to end: it
# starts on a free loopback port, answers a query and its catalogue with the
# expected bytes, and stops on a key like the shipped program.
#
#   JOBS   build parallelism (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-6}"
# Lengths below are byte counts.
export LC_ALL=C
for tool in cmake curl cmp; do
  command -v "$tool" >/dev/null || { echo "example.sh: $tool is missing (bash scripts/install-dependencies.sh --test)" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then kill "$server_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Orvane installed into a temporary prefix"
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build-example -j"$jobs" >/dev/null
cmake --install build-example --prefix "$work/prefix" >/dev/null
# Every header lies below one folder of the prefix, the version among them.
test -f "$work/prefix/include/orvane/Utilities/Version.h"

echo "== examples/straight-line built against it"
cmake -S examples/straight-line -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" -j"$jobs"
program="$work/build/StraightLineServer"
mkdir -p "$work/www"

# The console reads keys from a pipe that stays open until the script writes one.
mkfifo "$work/keys"
exec 3<>"$work/keys"

echo "== started on a free loopback port"
port=
for attempt in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  "$program" -d "$work/www" -p "$candidate" <&3 >"$work/console" 2>&1 &
  server_pid=$!
  for wait in $(seq 1 100); do
    # The port was taken when the program ends or says it could not start.
    kill -0 "$server_pid" 2>/dev/null || break
    grep -q "Could not start" "$work/console" && break
    if grep -q "Starting HTTP Server on port $candidate" "$work/console" &&
      curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$candidate/bounding_box" &&
      ! grep -q "Could not start" "$work/console" && kill -0 "$server_pid" 2>/dev/null; then
      port=$candidate
      break 2
    fi
    sleep 0.05
  done
  if kill -0 "$server_pid" 2>/dev/null; then kill "$server_pid"; fi
  wait "$server_pid" || true
  server_pid=
done
[[ -n "$port" ]] || { echo "example.sh: the example did not start" >&2; cat "$work/console" >&2; exit 1; }
echo "port $port, pid $server_pid"

fetch() { curl -s -i --max-time 10 "http://127.0.0.1:$port$1" >"$work/got"; }
expect() { # $1: what, $2: expected body
  printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' \
    "${#2}" "$2" >"$work/expected"
  if ! cmp -s "$work/expected" "$work/got"; then
    echo "example.sh: $1: unexpected answer" >&2
    diff <(cat -A "$work/expected") <(cat -A "$work/got") >&2 || true
    exit 1
  fi
  echo "$1: ${#2} bytes as expected"
}

# From point 0 to point 5, with width 7.
fetch "/straightLine?SourceLat=49.013747&SourceLon=8.420266&TargetLat=49.009232&TargetLon=8.403902&width=7"
expect "straight line" '{
    "ResultSet":[
        {
            "Info":"Straight line",
            "Color":"A3107C",
            "Pathes":[
                {
                    "Info":"line",
                    "Color":"23A1E0",
                    "Nodes":[
                        {
                            "Lat":49.013747,
                            "Lon":8.420266
                        },
                        {
                            "Lat":49.009232,
                            "Lon":8.403902
                        }
                    ]
                }
            ],
            "Nodes":[
                
            ],
            "Function":[
                
            ],
            "Parameter":{
                "width used":"7",
                "width":"7"
            }
        }
    ]
}'

fetch "/algorithms_information"
expect "catalogue" '{
"NumberOfAlgorithms":2,
"Algorithms": [
{"Key":"jsonservlet", "Name":"JSON Texteingabe", "Parameter":[{"Type":"string", "Name":"input", "Display":"JSON String", "DefaultValue":"", "Index":"0", "RecalculateOnChange":"true"}]}, {"Key":"straightLine", "Name":"Straight line", "Parameter":[{"Type":"int", "Name":"width", "Display":"line width", "DefaultValue":"3", "Index":"0", "MinValue":"1", "MaxValue":"10", "Step":"1", "RecalculateOnChange":"true"}]}]}
'

echo "== stopped by a key"
printf 'q' >&3
for wait in $(seq 1 100); do
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$server_pid" 2>/dev/null; then
  echo "example.sh: the example did not stop on a key" >&2
  exit 1
fi
status=0
wait "$server_pid" || status=$?
server_pid=
grep -q "Stopping HTTP Server... OK." "$work/console" || { echo "example.sh: no stop message" >&2; cat "$work/console" >&2; exit 1; }
[[ $status -eq 0 ]] || { echo "example.sh: the example ended with status $status" >&2; exit 1; }
echo "example: 3 passed, 0 failed"
