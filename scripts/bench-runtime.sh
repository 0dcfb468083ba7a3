#!/usr/bin/env bash
# "Run time (ms)" through the route-planning server against the same
# queries warm in one process, on generated graphs: contraction hierarchies
# at the sizes of BENCH_CH_SIZES, Dijkstra and A* at the largest size. One
# server per graph and set, on 127.0.0.1, its hierarchies read from the
# graph file (-b none: nothing is built behind it while it is measured). Prints a markdown
# table, also kept in build-bench-runtime/bench-runtime.txt.
#
#   BENCH_SIZES           generated graphs (default "100000 1000000")
#   BENCH_CH_SIZES        those contracted and measured for contraction
#                         hierarchies (default "100000"; a 1e6 graph's
#                         contraction takes well over half an hour here)
#   BENCH_PAIRS           node pairs (default 200)
#   BENCH_ROUNDS          interleaved rounds (default 5)
#   BENCH_CHILDREN        the server's -j (default 2: every slot holds a
#                         workspace of every algorithm)
#   BENCH_BEFORE_SERVER   another RoutePlanningServer binary (an earlier
#                         commit's, say) measured the same way beside it,
#                         on the contracted graphs
#   BENCH_SKIP_INSTALL=1  do not run scripts/install-dependencies.sh --bench
#   JOBS                  build parallelism (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

sizes="${BENCH_SIZES:-100000 1000000}"
ch_sizes=" ${BENCH_CH_SIZES:-100000} "
pairs="${BENCH_PAIRS:-200}"
rounds="${BENCH_ROUNDS:-5}"
children="${BENCH_CHILDREN:-2}"
largest=${sizes##* }

[[ "${BENCH_SKIP_INSTALL:-0}" == 1 ]] || bash scripts/install-dependencies.sh --bench
build=build-bench-runtime
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target orvane-graph RoutePlanningServer \
  RunTimeRatioBenchmark >/dev/null
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench-runtime-XXXXXX")"
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"

# Runs the benchmark against PROGRAM serving GRAPH; prints its lines.
measure() { # PROGRAM GRAPH KEYS...
  local program=$1 graph=$2
  shift 2
  local port=$((20000 + RANDOM % 12000))
  mkfifo "$work/stdin"
  "$program" -d "$work/www" -m "$graph" -p "$port" -j "$children" $server_options <"$work/stdin" \
    >"$work/server.log" 2>&1 &
  server_pid=$!
  exec {keep}>"$work/stdin"
  for ((i = 0; i < 3000; i++)); do
    grep -q "Starting HTTP Server on port $port" "$work/server.log" && break
    kill -0 "$server_pid" 2>/dev/null || fail "the server did not start" "$work/server.log"
    sleep 0.1
  done
  # Stored hierarchies are checked behind the listening server, and their
  # queries answer 503 until then.
  wait_checked "$work/server.log" "$server_pid" 600
  "$build/bench/server/RunTimeRatioBenchmark" --graph "$graph" --port "$port" \
    --pairs "$pairs" --rounds "$rounds" "$@" || fail "benchmark against $program"
  kill -TERM "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  exec {keep}>&-
  rm -f "$work/stdin"
}

echo "Run-time benchmark $(date -u '+%Y-%m-%d %H:%M') UTC, commit $commit, $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$work/head.txt" >&2
: >"$work/lines.txt"
for n in $sizes; do
  graph="$work/g$n.graph"
  "$build/orvane-graph" generate "$n" "$graph" >"$work/generate.log" 2>&1 ||
    fail "generate $n" "$work/generate.log"
  keys=()
  if [[ $ch_sizes == *" $n "* ]]; then
    "$build/orvane-graph" contract "$graph" >"$work/contract.log" 2>&1 ||
      fail "contract $n" "$work/contract.log"
    keys+=(contractionHierarchies)
  fi
  [[ $n == "$largest" ]] && keys+=(dijkstra astar)
  [[ ${#keys[@]} -gt 0 ]] || continue
  server_options="-b none"
  measure "$PWD/$build/RoutePlanningServer" "$graph" "${keys[@]}" | sed 's/^/now /' >>"$work/lines.txt"
  # An earlier server may not know -b; it reads the hierarchies a
  # contracted graph holds, so it is measured on those only.
  server_options=
  # It did not put the graph file in huge pages: it maps a copy, whose
  # page cache the server above did not change, and the benchmark leaves it
  # as it is.
  if [[ -n "${BENCH_BEFORE_SERVER:-}" && $ch_sizes == *" $n "* ]]; then
    cp "$graph" "$work/before.graph"
    measure "$BENCH_BEFORE_SERVER" "$work/before.graph" --small-pages "${keys[@]}" |
      sed 's/^/before /' >>"$work/lines.txt"
    rm -f "$work/before.graph"
  fi
  echo "graph $n done" >&2
done

field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<" $2"; }
out="$build/bench-runtime.txt"
{
  cat "$work/head.txt"
  echo
  echo "\"Run time (ms)\", median over $rounds rounds of the median over $pairs pairs;" \
    "fastest routes, no search space; server with -j $children"
  echo
  echo "| algorithm | nodes | server | through the server | warm in one process | ratio | in a forked child (faults: in the run / the query) |"
  echo "|---|---|---|---|---|---|---|"
  while read -r which key rest; do
    line=" $rest"
    echo "| $key | $(field nodes "$line") | $which | $(field server_ms "$line") |" \
      "$(field in_process_ms "$line") | $(field ratio "$line") |" \
      "$(field child_ms "$line") ($(field child_run_faults "$line") / $(field child_faults "$line")) |"
  done <"$work/lines.txt"
} | tee "$out"
