#!/usr/bin/env bash
# The isochrone drawn in the page on a generated graph: the time from the
# click that places the source to the first paint of the reached nodes, in
# Chromium against the route-planning server (-b none, Dijkstra, a budget
# that reaches every node). Printed by tests/browser/isochrone.test.mjs;
# figure in bench/README.md.
#
#   scripts/bench-isochrone-page.sh [nodes] [rounds]
#
# Default: 1000000 nodes, 3 rounds (the median is printed too). The graph
# is generated once into BENCH_ISOCHRONE_DIR (default /tmp/orvane-bench-
# isochrone); BENCH_ISOCHRONE_BUILD names a build folder that has the
# programs already (default: a Release build in build-bench-isochrone).
set -euo pipefail
cd "$(dirname "$0")/.."

nodes=${1:-1000000}
rounds=${2:-3}
dir=${BENCH_ISOCHRONE_DIR:-/tmp/orvane-bench-isochrone}
build=${BENCH_ISOCHRONE_BUILD:-}
if [[ -z "$build" ]]; then
  build=build-bench-isochrone
  cmake -S . -B "$build" -DORVANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target RoutePlanningServer orvane-graph -j8
fi
[[ -d node_modules/playwright-core ]] || npm ci

mkdir -p "$dir"
graph="$dir/generated-$nodes.graph"
[[ -f "$graph" ]] || "$build/orvane-graph" generate "$nodes" "$graph"

echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
figures=()
for ((round = 1; round <= rounds; round++)); do
  line=$(ROUTE_SERVER="$build/RoutePlanningServer" ISOCHRONE_LARGE="$graph" \
    node --test --test-name-pattern='large graph' tests/browser/isochrone.test.mjs | grep '^# isochrone on' | sed 's/^# //')
  echo "round $round: $line"
  figures+=("$(sed -E 's/.*click to first paint ([0-9]+) ms.*/\1/' <<<"$line")")
done
printf '%s\n' "${figures[@]}" | sort -n | awk '{ v[NR] = $1 } END { print "median click to first paint: " v[int((NR + 1) / 2)] " ms of " NR " rounds" }'
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
