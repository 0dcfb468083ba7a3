#!/usr/bin/env bash
# Installs Orvane into a temporary prefix, builds the examples against it
# with find_package(Orvane), and runs each end to end on a free loopback
# port: examples/straight-line answers a query and its catalogue with the
# expected bytes; examples/lazy-dijkstra, a route algorithm of its own on
# Monaco, answers a few routes with the reference Dijkstra's distance. Each
# stops on a key like the shipped programs.
#
#   BUILD_DIR  the build installed (default build, the one scripts/test.sh
#              configures the same way: its tests add nothing to the package)
#   JOBS       build parallelism (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-6}"
build="${BUILD_DIR:-build}"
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
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# Every header lies below one folder of the prefix, the version among them.
test -f "$work/prefix/include/orvane/Utilities/Version.h"

# The README shows the example's algorithm as it is.
readme_copy=$(awk '/^<!-- examples\/lazy-dijkstra\/LazyDijkstra.h -->$/ {take = 1; next}
  take && /^```cpp$/ {next} take && /^```$/ {exit} take {print}' README.md)
if [[ "$readme_copy" != "$(cat examples/lazy-dijkstra/LazyDijkstra.h)" ]]; then
  echo "example.sh: README.md's copy of examples/lazy-dijkstra/LazyDijkstra.h differs from the file" >&2
  diff <(printf '%s\n' "$readme_copy") examples/lazy-dijkstra/LazyDijkstra.h >&2 || true
  exit 1
fi

for example in straight-line lazy-dijkstra; do
  echo "== examples/$example built against it"
  cmake -S "examples/$example" -B "$work/build-$example" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$work/build-$example" -j"$jobs"
done
mkdir -p "$work/www"

# The console reads keys from a pipe that stays open until the script writes one.
mkfifo "$work/keys"
exec 3<>"$work/keys"

start() { # $@: the program and its arguments before -d and -p
  echo "== $(basename "$1") started on a free loopback port"
  port=
  for attempt in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 40000))
    "$@" -d "$work/www" -p "$candidate" <&3 >"$work/console" 2>&1 &
    server_pid=$!
    for wait in $(seq 1 200); do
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
  [[ -n "$port" ]] || { echo "example.sh: $1 did not start" >&2; cat "$work/console" >&2; exit 1; }
  echo "port $port, pid $server_pid"
}

stop() {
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
}

start "$work/build-straight-line/StraightLineServer"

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

stop

start "$work/build-lazy-dijkstra/LazyDijkstraServer" data/monaco.osm.pbf
# Each route twice, checked by the server against the reference Dijkstra:
# the example's algorithm must report the reference's value in the metric
# searched and "Exact" true, as Dijkstra does beside it.
routes=0
value() { # $1: parameter name; the answer in $work/got
  grep -o "\"$1\": *\"[^\"]*\"" "$work/got" | head -1 | sed 's/.*: *"\(.*\)"/\1/'
}
for pair in "43.73934 7.42745 43.72930 7.41600" "43.74800 7.43500 43.72700 7.41300" \
  "43.73100 7.42000 43.74400 7.43400"; do
  read -r slat slon tlat tlon <<<"$pair"
  for metric in true false; do
    for key in lazyDijkstra dijkstra; do
      fetch "/$key?SourceLat=$slat&SourceLon=$slon&TargetLat=$tlat&TargetLon=$tlon&travelTime=$metric&checkReference=true&searchSpace=false"
      if [[ $metric == true ]]; then searched="Travel time (s)"; else searched="Length (m)"; fi
      reference="Reference $(tr '[:upper:]' '[:lower:]' <<<"${searched:0:1}")${searched:1}"
      found=$(value "$searched")
      if [[ -z "$found" || "$found" != "$(value "$reference")" || "$(value Exact)" != true ]]; then
        echo "example.sh: $key from $slat, $slon to $tlat, $tlon (travelTime=$metric) is not the reference's" >&2
        cat "$work/got" >&2
        exit 1
      fi
      [[ $key == lazyDijkstra ]] && echo "lazy Dijkstra, travelTime=$metric: $searched $found as the reference"
    done
    routes=$((routes + 1))
  done
done
stop
echo "example: $((3 + routes)) passed, 0 failed"
