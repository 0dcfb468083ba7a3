#!/usr/bin/env bash
# A country-sized network end to end, one step after the other, each timed
# with its peak memory: generate it (graph file and OpenStreetMap PBF),
# import the PBF, contract both metrics, select the landmarks, start the
# route-planning server on the result (time to listening and to its stored
# hierarchies checked), then the latency of contraction hierarchies (each
# metric contracted), bidirectional Dijkstra and Dijkstra through
# the server (bench/server/QueryLatencyClient: the same pseudo-random pairs
# for each, interleaved rounds, every answer checked).
#
#   scripts/bench-country.sh
#
# BENCH_NODES (default 10000000), BENCH_PAIRS (default 20), BENCH_ROUNDS
# (default 3); BENCH_METRICS (default "time length": the hierarchies to
# contract; the server then builds none of the others); BENCH_WORK=<folder>
# keeps the files there (default: a temporary folder, removed at the end;
# about 3 GB at 1e7); BENCH_SKIP_INSTALL=1 skips the package set-up. Needs about 10 GB of memory
# at 1e7 nodes and many minutes; it runs under nice. Prints one table.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

install_unless "${BENCH_SKIP_INSTALL:-}"
nodes=${BENCH_NODES:-10000000}
pairs=${BENCH_PAIRS:-20}
rounds=${BENCH_ROUNDS:-3}
metrics=${BENCH_METRICS:-time length}
build=${BUILD_DIR:-build-bench-country}
build_targets "$build" orvane-graph RoutePlanningServer QueryLatencyClient

make_work "${BENCH_WORK:-}"
tool="$PWD/$build/orvane-graph"
rows=()
# Runs a step under nice and /usr/bin/time; adds "| step | s | peak GB |".
step() { # NAME LOG COMMAND...
  local name=$1 log=$2
  shift 2
  echo "$(date -u +%H:%M:%S) $name" >&2
  /usr/bin/time -f "TIME %e %M" nice "$@" >"$log" 2>&1 || fail "$name failed" "$log"
  local figures
  figures=$(grep '^TIME ' "$log" | tail -1)
  rows+=("| $name | $(awk '{print $2}' <<<"$figures") | $(awk '{printf "%.2f", $3 / 1048576}' <<<"$figures") |")
}

echo "Country-sized network, $nodes nodes, $(date -u '+%Y-%m-%d %H:%M') UTC, $(machine_state)"
step "generate (graph file and PBF)" "$work/generate.log" \
  "$tool" generate "$nodes" "$work/generated.graph" --osm "$work/country.osm.pbf"
step "import the PBF" "$work/import.log" \
  "$tool" import "$work/country.osm.pbf" "$work/country.graph"
for metric in $metrics; do
  case $metric in
    time) name="travel time" ;;
    length) name="length" ;;
    *) fail "BENCH_METRICS: no metric \"$metric\" (time, length)" /dev/null ;;
  esac
  step "contract $name" "$work/contract-$metric.log" \
    "$tool" contract "$work/country.graph" --metric "$metric"
done
step "landmarks, both metrics" "$work/landmarks.log" "$tool" landmarks "$work/country.graph"

# The server: time from its start to an accepted connection, the first
# start on the contracted file and a second one right after it (its pages
# in the page cache). Nothing is built behind it (-b none): neither a
# hierarchy the file lacks nor the customizable hierarchy, whose ordering
# on every core would otherwise share the machine with the queries below.
server_options=(-d www -m "$work/country.graph" -b none)
for start in first second; do
  [[ $start == first ]] || stop_server
  free_port
  start_server "$work/server-$start.log" "$PWD/$build/RoutePlanningServer" "${server_options[@]}" -p "$port"
  log="$work/server-$start.log"
  wait_listening "the server" "$port" "$server_pid" "$log" 3600 0.02
  listening=$(echo "$(date +%s.%N) - $server_started" | bc)
  rows+=("| $start start of the server on the contracted file, to listening | $(printf '%.2f' "$listening") | $(awk '/VmHWM/ {printf "%.2f", $2 / 1048576}' "/proc/$server_pid/status") |")
  # The stored hierarchies are checked behind the listening server; their
  # queries answer 503 until then.
  wait_checked "$log" "$server_pid"
  checked=$(echo "$(date +%s.%N) - $server_started" | bc)
  grep -q "built after the start\|Ignoring a stored hierarchy" "$log" &&
    fail "the contracted graph file lacks a hierarchy" "$log"
  rows+=("| $start start, to its stored hierarchies checked | $(printf '%.2f' "$checked") | $(awk '/VmHWM/ {printf "%.2f", $2 / 1048576}' "/proc/$server_pid/status") |")
done

length_series=()
[[ " $metrics " != *" length "* ]] ||
  length_series=("contractionHierarchiesLength=$port:route:/contractionHierarchies?travelTime=false")
box=$(bounding_box "$port")
[[ -n $box ]] || fail "no bounding box" "$work/server-second.log"
echo "$(date -u +%H:%M:%S) latency, $pairs pairs x $rounds rounds" >&2
"$PWD/$build/bench/server/QueryLatencyClient" --box "$box" --pairs "$pairs" --rounds "$rounds" \
  "contractionHierarchies=$port:route:/contractionHierarchies" \
  "${length_series[@]}" \
  "bidirectionalDijkstra=$port:route:/bidirectionalDijkstra" \
  "dijkstra=$port:route:/dijkstra" >"$work/latency.txt" 2>&1 ||
  fail "queries" "$work/latency.txt"
stop_server

nodes_line=$(grep -o '[0-9,]* nodes, [0-9,]* arcs' "$work/server-first.log" | head -1)
echo
echo "Served: $nodes_line."
echo
echo "| step | s | peak GB |"
echo "|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "| series | latency ms | run time ms |"
echo "|---|---|---|"
grep '^SERIES ' "$work/latency.txt" | while read -r line; do
  echo "| $(field name "$line") | $(field latency_ms "$line") | $(field run_ms "$line") |"
done
