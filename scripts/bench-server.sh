#!/usr/bin/env bash
# Server benchmarks on 127.0.0.1: fork cost with a road graph loaded, reading
# large data in a forked child, and query latency through the servers.
# Generated graphs live in a temporary folder that is removed at the end.
# Prints markdown tables, also kept in build-bench-server/bench-server.txt.
#
#   BENCH_ROUNDS          interleaved rounds (default 3)
#   BENCH_PAIRS           query pairs per series and round (default 10)
#   BENCH_SIZES           generated graphs (default "100000 1000000 10000000")
#   BENCH_GRAPH_DIR       take g<N>.graph from this folder instead of generating
#                         (a 1e7 graph with its hierarchies stored saves their build)
#   BENCH_SERVER_GRAPH    graph file for the latency part (default: the largest
#                         generated one; the server builds its contraction
#                         hierarchies at the first start, about 10 GB and a
#                         long time at 1e7 nodes, and stores them in the file)
#   BENCH_SKIP_INSTALL=1  do not run scripts/install-dependencies.sh --bench
#   JOBS                  build parallelism (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

rounds="${BENCH_ROUNDS:-3}"
pairs="${BENCH_PAIRS:-10}"
sizes="${BENCH_SIZES:-100000 1000000 10000000}"
started_at=$SECONDS

install_unless "${BENCH_SKIP_INSTALL:-0}"
build=${BUILD_DIR:-build-bench-server}
JOBS=${JOBS:-6} build_targets "$build" orvane-graph RoutePlanningServer HalloWorldOrvane BenchmarkServer \
  ForkReadBenchmark QueryLatencyClient
bench="$PWD/$build/bench/server"

make_work
export BENCH_DATA_DIR="$work"

echo "Server benchmarks $(date -u '+%Y-%m-%d %H:%M') UTC, $(machine_state)" | tee "$work/head.txt" >&2

declare -A graph
for n in $sizes; do
  if [[ -n "${BENCH_GRAPH_DIR:-}" ]]; then
    graph[$n]="$BENCH_GRAPH_DIR/g$n.graph"
    [[ -f ${graph[$n]} ]] || fail "no ${graph[$n]}"
  else
    graph[$n]="$work/g$n.graph"
    generate_graph "$PWD/$build/orvane-graph" "$n" "${graph[$n]}"
    # Read again through the mapping, as after a restart: its huge-page
    # advice then applies to the page cache too.
    dd if="${graph[$n]}" iflag=nocache count=0 status=none
  fi
  echo "graph $n ready ($((SECONDS - started_at)) s)" >&2
done
largest=${sizes##* }

# 1. fork+exit+wait with the graph loaded, one process per configuration.
fork_configs=("8 mapped")
for n in $sizes; do fork_configs+=("$n mapped" "$n built"); done
declare -A fork_ms
for ((r = 0; r < rounds; r++)); do
  count=${#fork_configs[@]}
  for ((k = 0; k < count; k++)); do
    config=${fork_configs[$(((k + r) % count))]}
    read -r n mode <<<"$config"
    data=$n
    [[ $n == 8 ]] || data=${graph[$n]}
    line=$("$bench/ForkReadBenchmark" fork "$data" "$mode" --forks 200) || fail "fork $config"
    fork_ms[$config]+="$(field fork_ms "$line") "
  done
  echo "fork round $((r + 1)) done ($((SECONDS - started_at)) s)" >&2
done

# 2. Reading in a forked child against reading in the process itself.
read_configs=("memory-memfd 1" "memory 1" "memory+populate 1" "memory-thp 1" "file 1"
  "file+populate 1" "graph-mapped ${graph[$largest]}" "graph-mapped+populate ${graph[$largest]}"
  "graph-built-memfd ${graph[$largest]}" "graph-built ${graph[$largest]}"
  "memory-memfd 4" "memory 4" "memory-thp 4" "file 4")
declare -A read_line
for ((r = 0; r < rounds; r++)); do
  count=${#read_configs[@]}
  for ((k = 0; k < count; k++)); do
    config=${read_configs[$(((k + r) % count))]}
    read -r source data <<<"$config"
    line=$("$bench/ForkReadBenchmark" read "$source" "$data" --passes 3) || fail "read $config"
    read_line[$config]+="$line"$'\n'
  done
  echo "read round $((r + 1)) done ($((SECONDS - started_at)) s)" >&2
done

out="$build/bench-server.txt"
{
  cat "$work/head.txt"
  echo
  echo "fork+exit+wait, ms (median of $rounds rounds, each the median of 200 forks)"
  echo
  echo "| nodes | graph file mapped | built in memory |"
  echo "|---|---|---|"
  for config in "${fork_configs[@]}"; do
    read -r n mode <<<"$config"
    [[ $mode == built ]] && continue
    mapped=$(tr ' ' '\n' <<<"${fork_ms[$n mapped]}" | grep . | median)
    built="–"
    [[ $n == 8 ]] || built=$(tr ' ' '\n' <<<"${fork_ms[$n built]}" | grep . | median)
    echo "| $n | $mapped | $built |"
  done
  echo
  echo "Reading all the data (one word per 64-byte line), medians of $rounds rounds"
  echo
  echo "| source | data | MB | process ms | child ms | child ÷ process | child's populate ms | child's page faults | fork+exit+wait ms |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for config in "${read_configs[@]}"; do
    lines=${read_line[$config]}
    m() { while read -r l; do [[ -n $l ]] && field "$1" "$l"; done <<<"$lines" | median; }
    read -r source data <<<"$config"
    [[ $data == */* ]] && data="graph $largest"
    echo "| $source | $data | $(m MB) | $(m parent_ms) | $(m child_ms) | $(m ratio) | $(m populate_ms) | $(m child_faults) | $(m fork_ms) |"
  done
} | tee "$out"

# 3. Query latency through the servers, one client, interleaved rounds.
root="$PWD/www"
server_graph="${BENCH_SERVER_GRAPH:-${graph[$largest]}}"
server_nodes=$("$PWD/$build/orvane-graph" info "$server_graph" | sed -n 's/^Nodes: *//p')
free_port
hallo_port=$port
start_server "$work/hallo.log" "$PWD/$build/HalloWorldOrvane" -d "$root" -p "$hallo_port"
wait_for "$work/hallo.log" "Starting HTTP Server" "$server_pid" 30 ||
  fail "HalloWorldOrvane did not start" "$work/hallo.log"
free_port
route_port=$port
start_server "$work/route.log" "$PWD/$build/RoutePlanningServer" -d "$root" \
  -m "$server_graph" -p "$route_port"
wait_for "$work/route.log" "Starting HTTP Server" "$server_pid" 7200 ||
  fail "RoutePlanningServer did not start" "$work/route.log"
# The contraction hierarchies are built behind the listening server at the
# first start of a graph, length last.
wait_for "$work/route.log" "Contraction hierarchy for length (cm) \(stored in\|read from\|built in\)" \
  "$server_pid" 7200 || fail "no contraction hierarchy for length" "$work/route.log"
echo "servers ready ($((SECONDS - started_at)) s)" >&2
box=$(bounding_box "$route_port")
[[ -n $box ]] || fail "no bounding box from the route-planning server"

eight_fork=()
for ((r = 0; r < rounds; r++)); do
  free_port
  "$PWD/$build/bench/http/BenchmarkServer" -p "$port" -d "$root" --points 8 --memory shared \
    --fork-loop 100000 --fork-seconds 2 </dev/null >"$work/forkloop.log" 2>&1 || true
  line=$(grep '^FORK' "$work/forkloop.log") || fail "eight-point fork loop" "$work/forkloop.log"
  eight_fork+=("$(field p50_ms "$line")")
done
"$bench/QueryLatencyClient" --box "$box" --pairs "$pairs" --rounds "$rounds" \
  "hello-graph=$route_port:hello:/halloWorldServlet" \
  "hello-8=$hallo_port:hello:/halloWorldServlet" \
  "dijkstra=$route_port:route:/dijkstra" \
  "bidirectionalDijkstra=$route_port:route:/bidirectionalDijkstra" \
  "contractionHierarchies=$route_port:route:/contractionHierarchies" >"$work/latency.txt" ||
  fail "queries" "$work/route.log"
eight=$(printf '%s\n' "${eight_fork[@]}" | median)

{
  echo
  echo "Query latency through the servers, 1 client, $pairs pairs x $rounds rounds, graph $(basename "$server_graph") ($server_nodes nodes)"
  echo "(eight-point server's fork+exit+wait: $eight ms, median of $rounds fork loops)"
  echo
  echo "| series | latency ms | run time ms | goal |"
  echo "|---|---|---|---|"
  hello8=$(field latency_ms "$(grep 'name=hello-8 ' "$work/latency.txt")")
  while read -r line; do
    name=$(field name "$line")
    latency=$(field latency_ms "$line")
    run=$(field run_ms "$line")
    case $name in
      hello-graph) goal=$(awk -v a="$latency" -v b="$hello8" 'BEGIN { printf "%.2f× Hello World on HalloWorldOrvane (≤ 1.5)", a / b }') ;;
      hello-8) goal="" ;;
      *) goal=$(awk -v a="$latency" -v b="$run" -v f="$eight" 'BEGIN { printf "%.2f× (run time + fork) (≤ 2)", a / (b + f) }') ;;
    esac
    echo "| $name | $latency | $run | $goal |"
  done <"$work/latency.txt"
  echo
  echo "Total time $((SECONDS - started_at)) s, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee -a "$out"
