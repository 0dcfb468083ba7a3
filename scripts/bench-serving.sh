#!/usr/bin/env bash
# What a query through the server costs beyond its algorithm, in one run on
# 127.0.0.1; every figure is the median of interleaved rounds and every
# ratio is taken within this run:
#   1. Hello World through RoutePlanningServer (map loaded) against
#      HalloWorldOrvane: CPU per request (server and its children) and p50;
#   2. contraction-hierarchy queries at one client: p50 against
#      HalloWorldOrvane's Hello World p50;
#   3. contraction-hierarchy queries/s at 16 clients against the bare
#      fork-exit-wait loop of the eight-point demonstration assembly on 16
#      threads;
#   4. Dijkstra queries/s at 16 clients against one client;
#   5. the bare fork loop and the Hello World p50 of the demonstration
#      assembly with 1e7 points + 4 GB against 8 points (BENCH_LARGE=0 skips);
#   6. a small static file (www/index.html) at 10 clients against nginx;
#   7. what the route-planning server's worker threads add to every fork:
#      the bare loop of the eight-point assembly with as many workers as
#      its default (64 + cores + 64) against the demonstration program's ten.
# Every answer is checked (QueryLatencyClient, LoadClient); a wrong one fails
# the run. Prints a markdown table, also kept in build-bench-serving/.
#
#   BENCH_ROUNDS          interleaved rounds (default 3)
#   BENCH_SECONDS         seconds per throughput measurement (default 3)
#   BENCH_PAIRS           queries per latency series and round (default 200)
#   BENCH_GRAPH           map of the route-planning server (default Monaco)
#   BENCH_BOX             MINLAT,MINLON,MAXLAT,MAXLON of its queries (default:
#                         its bounding box; Monaco's land part for Monaco)
#   BENCH_DIJKSTRA_GRAPH  map for the Dijkstra row (default: a generated
#                         graph of BENCH_DIJKSTRA_NODES nodes, 200000)
#   BENCH_LARGE=0         leave row 5 out (it needs about 5 GB)
#   BENCH_ROUTE_OPTIONS   further options of the route-planning server of
#                         rows 1-3, e.g. "-w 24 -q 4 -j 4" (fewer threads)
#   BENCH_SKIP_INSTALL=1  do not run scripts/install-dependencies.sh --bench
#   BUILD_DIR             build folder (default build-bench-serving)
#   JOBS                  build parallelism (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

rounds="${BENCH_ROUNDS:-3}"
seconds="${BENCH_SECONDS:-3}"
pairs="${BENCH_PAIRS:-200}"
graph_file="${BENCH_GRAPH:-data/monaco.osm.pbf}"
dijkstra_nodes="${BENCH_DIJKSTRA_NODES:-200000}"
started_at=$SECONDS

install_unless "${BENCH_SKIP_INSTALL:-0}"
build="${BUILD_DIR:-build-bench-serving}"
build_targets "$build" orvane-graph RoutePlanningServer HalloWorldOrvane BenchmarkServer LoadClient \
  QueryLatencyClient
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
out="$build/bench-serving.txt"

make_work
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# CPU seconds of a process and of its reaped children, and of its children
# still running with theirs: a run host counts with the runs it has reaped.
# The name in a stat line may hold spaces ("run host"): it is cut out first.
cpu_of() {
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | sed 's/^\([0-9]*\) (.*) /\1 /' |
    awk -v p="$1" '$1 == p || $3 == p { t += $13 + $14 + $15 + $16 } END { printf "%.2f", t / 100 }'
}
lat="$PWD/$build/bench/server/QueryLatencyClient"
load="$PWD/$build/bench/http/LoadClient"
bin="$PWD/$build"

# The servers.
root="$PWD/www"
free_port
hallo_port=$port
start_server "$work/hallo.log" "$bin/HalloWorldOrvane" -d "$root" -p "$hallo_port"
hallo_pid=$server_pid
free_port
route_port=$port
# shellcheck disable=SC2086
start_server "$work/route.log" "$bin/RoutePlanningServer" -d "$root" -m "$graph_file" -k "$work" -s 100000 \
  ${BENCH_ROUTE_OPTIONS:-} -p "$route_port"
route_pid=$server_pid
wait_listening HalloWorldOrvane "$hallo_port" "$hallo_pid" "$work/hallo.log"
wait_listening RoutePlanningServer "$route_port" "$route_pid" "$work/route.log"
wait_for "$work/route.log" "Contraction hierarchy for length (cm) \(stored in\|read from\|built in\)" \
  "$route_pid" 600 || fail "no contraction hierarchy for length" "$work/route.log"
box=$(bounding_box "$route_port")
[[ -n $box ]] || fail "no bounding box from the route-planning server"
# Monaco's box is half sea, where both ends of a pair would snap to one node.
[[ $graph_file != data/monaco.osm.pbf ]] || box=43.728,7.412,43.748,7.432
box="${BENCH_BOX:-$box}"

dijkstra_graph="${BENCH_DIJKSTRA_GRAPH:-}"
if [[ -z $dijkstra_graph ]]; then
  dijkstra_graph="$work/g$dijkstra_nodes.graph"
  generate_graph "$bin/orvane-graph" "$dijkstra_nodes" "$dijkstra_graph"
fi
free_port
dijkstra_port=$port
start_server "$work/dijkstra.log" "$bin/RoutePlanningServer" -d "$root" -m "$dijkstra_graph" -b none \
  -p "$dijkstra_port"
dijkstra_pid=$server_pid
wait_listening "the Dijkstra server" "$dijkstra_port" "$dijkstra_pid" "$work/dijkstra.log"
dijkstra_box=$(bounding_box "$dijkstra_port")

# nginx on the same document root.
free_port
nginx_port=$port
mkdir -p "$work/nginx"
chmod a+rx "$work"
cat >"$work/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    sendfile on;
    types { text/html html; }
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server { listen 127.0.0.1:$nginx_port; root $root; }
}
EOF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work/nginx" -e "$work/nginx/error.log" \
  -g 'daemon off;' >"$work/nginx.log" 2>&1 &
started "$!"
wait_listening nginx "$nginx_port" "$!" "$work/nginx.log"

large=("8")
[[ "${BENCH_LARGE:-1}" == 0 ]] || large+=("1e7")
declare -A demo_port
for points in "${large[@]}"; do
  free_port
  demo_port[$points]=$port
  extra=0
  [[ $points == 8 ]] || extra=4
  start_server "$work/demo-$points.log" "$bin/bench/http/BenchmarkServer" -p "$port" -d "$root" \
    --points "$points" --extra-gb "$extra" --memory shared
  wait_listening "BenchmarkServer $points" "$port" "$server_pid" "$work/demo-$points.log"
done
echo "servers ready ($((SECONDS - started_at)) s)" >&2

declare -A figures
route_workers=$((64 + $(nproc) + 64))
add() { figures[$1]+="$2 "; }
fork_loop() { # POINTS EXTRA_GB THREADS [WORKERS]: prints the FORK line
  free_port
  "$bin/bench/http/BenchmarkServer" -p "$port" -d "$root" --points "$1" --extra-gb "$2" \
    --memory shared --fork-loop 1000000 --fork-seconds "$seconds" --fork-threads "$3" \
    --workers "${4:-10}" </dev/null >"$work/fork.log" 2>&1 || fail "fork loop" "$work/fork.log"
  grep '^FORK' "$work/fork.log"
}
hello_series() { # NAME PORT PID: one latency series, with the server's CPU around it
  local before after line
  before=$(cpu_of "$3")
  line=$("$lat" --box "$box" --pairs "$pairs" --rounds 1 "$1=$2:hello:/halloWorldServlet") ||
    fail "Hello World on port $2"
  after=$(cpu_of "$3")
  add "$1-p50" "$(field latency_ms "$line")"
  add "$1-cpu" "$(awk -v a="$before" -v b="$after" -v n="$pairs" 'BEGIN { printf "%.3f", (b - a) * 1000 / n }')"
}

for ((round = 1; round <= rounds; round++)); do
  hello_series hallo "$hallo_port" "$hallo_pid"
  hello_series route "$route_port" "$route_pid"
  line=$("$lat" --box "$box" --pairs "$pairs" --rounds 1 "ch=$route_port:route:/contractionHierarchies") ||
    fail "CH at one client" "$work/route.log"
  add ch1-p50 "$(field latency_ms "$line")"
  line=$("$lat" --box "$box" --pairs 64 --rounds 1 --clients 16 --seconds "$seconds" \
    "ch=$route_port:route:/contractionHierarchies") || fail "CH at 16 clients" "$work/route.log"
  add ch16-qps "$(field qps "$line")"
  add fork16-rate "$(field rate_per_s "$(fork_loop 8 0 16)")"
  for clients in 1 16; do
    line=$("$lat" --box "$dijkstra_box" --pairs 64 --rounds 1 --clients "$clients" \
      --seconds "$seconds" "dijkstra=$dijkstra_port:route:/dijkstra") ||
      fail "Dijkstra at $clients clients" "$work/dijkstra.log"
    add "dijkstra$clients-qps" "$(field qps "$line")"
    add "dijkstra$clients-run" "$(field run_ms "$line")"
  done
  for points in "${large[@]}"; do
    n=$points
    [[ $n == 1e7 ]] && n=10000000
    line=$("$load" --port "${demo_port[$points]}" --points "$n" --clients 1 --seconds "$seconds" \
      --cache "$work/cache-$points" --wait 30 | grep "^RESULT") || fail "Hello World on $points points"
    add "demo$points-p50" "$(field p50_ms "$line")"
    extra=0
    [[ $points == 8 ]] || extra=4
    add "fork$points-p50" "$(field p50_ms "$(fork_loop "$n" "$extra" 1)")"
  done
  add fork8-route-workers-p50 "$(field p50_ms "$(fork_loop 8 0 1 "$route_workers")")"
  for name in hallo nginx; do
    p=$hallo_port
    [[ $name == nginx ]] && p=$nginx_port
    line=$("$load" --port "$p" --file "$root/index.html" --path /index.html --clients 10 \
      --seconds "$seconds" --wait 30 | grep '^RESULT') || fail "static file from $name"
    add "static-$name" "$(field rps "$line")"
  done
  echo "round $round done ($((SECONDS - started_at)) s)" >&2
done

m() { tr ' ' '\n' <<<"${figures[$1]}" | grep . | median; }
cores=$(nproc)
target=$((cores < 16 ? cores : 16))
{
  echo
  echo "bench-serving.sh at $commit, $(date -u '+%Y-%m-%d %H:%M UTC'), $rounds rounds, map $(basename "$graph_file"), Dijkstra on $(basename "$dijkstra_graph"), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| figure | measured | ratio | goal |"
  echo "|---|---|---|---|"
  echo "| Hello World CPU per request, RoutePlanningServer ÷ HalloWorldOrvane | $(m route-cpu) ms ÷ $(m hallo-cpu) ms | $(ratio "$(m route-cpu)" "$(m hallo-cpu)") | ≤ 1.2 |"
  echo "| Hello World p50, RoutePlanningServer ÷ HalloWorldOrvane | $(m route-p50) ms ÷ $(m hallo-p50) ms | $(ratio "$(m route-p50)" "$(m hallo-p50)") | ≤ 1.2 |"
  echo "| CH p50 at one client ÷ HalloWorldOrvane's Hello World p50 | $(m ch1-p50) ms ÷ $(m hallo-p50) ms | $(ratio "$(m ch1-p50)" "$(m hallo-p50)") | ≤ 1.3 |"
  echo "| CH queries/s at 16 clients ÷ bare fork-exit-wait loop on 16 threads | $(m ch16-qps) ÷ $(m fork16-rate) | $(ratio "$(m ch16-qps)" "$(m fork16-rate)") | ≥ 0.6 |"
  echo "| Dijkstra queries/s at 16 clients ÷ one client (run $(m dijkstra1-run) ms) | $(m dijkstra16-qps) ÷ $(m dijkstra1-qps) | $(ratio "$(m dijkstra16-qps)" "$(m dijkstra1-qps)") | ≥ $(awk -v t="$target" 'BEGIN { printf "%.1f", 0.6 * t }') |"
  if [[ ${#large[@]} == 2 ]]; then
    echo "| bare fork p50, 1e7 points + 4 GB ÷ 8 points | $(m fork1e7-p50) ms ÷ $(m fork8-p50) ms | $(ratio "$(m fork1e7-p50)" "$(m fork8-p50)") | ≤ 1.5 |"
    echo "| Hello World p50, 1e7 points + 4 GB ÷ 8 points | $(m demo1e7-p50) ms ÷ $(m demo8-p50) ms | $(ratio "$(m demo1e7-p50)" "$(m demo8-p50)") | ≤ 1.5 |"
  fi
  echo "| small static file (index.html) at 10 clients, HalloWorldOrvane ÷ nginx, req/s | $(m static-hallo) ÷ $(m static-nginx) | $(ratio "$(m static-hallo)" "$(m static-nginx)") | ≥ 0.9 |"
  echo "| bare fork p50, 8 points, $route_workers workers (the route-planning server's) ÷ 10 (the demonstration program's) | $(m fork8-route-workers-p50) ms ÷ $(m fork8-p50) ms | $(ratio "$(m fork8-route-workers-p50)" "$(m fork8-p50)") | |"
  echo
  echo "Per round: $(for k in "${!figures[@]}"; do echo -n "$k: ${figures[$k]}; "; done)"
  echo "Total time $((SECONDS - started_at)) s"
} | tee "$out"
