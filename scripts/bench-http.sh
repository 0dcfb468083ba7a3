#!/usr/bin/env bash
# HTTP benchmarks on 127.0.0.1. Queries: forked Hello World runs for every
# point count x extra read-only data x memory mode at 1 and 10 clients, with
# the bare fork rate of the same process. Runs side by side: a CPU-bound
# Dijkstra of about 10 ms per run from 16 clients, one child at a time
# against min(cores, 16) children, in turns over three rounds. Static files:
# a 2700-byte and a 1 MiB file from our server, CivetWeb's own handler and
# nginx at 1, 10 and 50 clients, in turns over three rounds. Every answer is checked byte for byte; a failed or wrong
# answer fails the run. Prints the tables and ratios, also kept in
# build-bench-http/bench-http.txt (the raw figures in bench-http.tsv).
#
#   BENCH_SECONDS         seconds per measurement (default 3)
#   BENCH_MODES           memory modes (default "plain shared hugepages")
#   BENCH_POINTS          point counts (default "8 1e5 1e6 1e7")
#   BENCH_EXTRA_GB        extra data in GiB (default "0 1 4")
#   BENCH_HUGEPAGES       "corners" (default: smallest and largest point count
#                         x smallest and largest extra data) or "all"
#   BENCH_QUERY_CLIENTS   default "1,10";  BENCH_STATIC_CLIENTS default "1,10,50"
#   BENCH_QUERY_ROUNDS    rounds over all query configurations, in turns; the
#                         table shows medians (default 1)
#   BENCH_STATIC_ROUNDS   static rounds, the median is shown (default 3)
#   BENCH_PARALLEL_ROUNDS rounds of the runs side by side (default 3)
#   BENCH_GRID            side of the Dijkstra grid (default 180)
#   BENCH_QUERIES=0 / BENCH_PARALLEL=0 / BENCH_STATIC=0
#                         leave queries / runs side by side / static files out
#   BENCH_SKIP_INSTALL=1  do not run scripts/install-dependencies.sh --bench
#   JOBS                  build parallelism (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${BENCH_SECONDS:-3}"
modes="${BENCH_MODES:-plain shared hugepages}"
point_counts="${BENCH_POINTS:-8 1e5 1e6 1e7}"
extra_sizes="${BENCH_EXTRA_GB:-0 1 4}"
query_clients="${BENCH_QUERY_CLIENTS:-1,10}"
static_clients="${BENCH_STATIC_CLIENTS:-1,10,50}"
static_rounds="${BENCH_STATIC_ROUNDS:-3}"
fork_seconds=2
started_at=$SECONDS
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

[[ "${BENCH_SKIP_INSTALL:-0}" == 1 ]] || bash scripts/install-dependencies.sh --bench
build=build-bench-http
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" \
  --target BenchmarkServer DijkstraServer LoadClient CivetWebStaticServer HalloWorldOrvane \
  >/dev/null
bin="$PWD/$build/bench/http"
# Others may commit while this runs: the programs are what was built now.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo "unknown (not a git checkout)")
changed=$( (git status --porcelain --untracked-files=no 2>/dev/null || true) | wc -l)

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench-http-XXXXXX")"
results="$work/results.tsv"
: >"$results"
pids=()
failures=()

# Ends `pid` (TERM, then KILL after 10 s) and reaps it. `wait` alone could
# block: a zombie still answers kill -0, so the state is read from /proc.
stop_pid() {
  local pid=$1 state=""
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    [[ -r /proc/$pid/stat ]] || break
    read -r _ _ state _ <"/proc/$pid/stat" || break
    [[ $state == Z ]] && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

children_of() {
  ps -o pid= --ppid "$1" 2>/dev/null || true
}

cleanup() {
  local pid child
  for pid in "${pids[@]}"; do
    local children
    children=$(children_of "$pid")
    stop_pid "$pid"
    for child in $children; do kill -KILL "$child" 2>/dev/null || true; done
  done
  exec 9>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through exit, so that the cleanup runs.
trap 'exit 130' INT TERM HUP

# The servers read their console from this fifo; the script holds it open,
# so their input never ends while they run and they are stopped by pid.
mkfifo "$work/console"
exec 9<>"$work/console"

# Inodes of the sockets listening on loopback port PORT (any address).
listening_inodes() {
  awk -v p="$(printf '%04X' "$1")" '$4 == "0A" && substr($2, length($2) - 3) == p { print $10 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# free_port NAME: sets NAME to a loopback port below the ephemeral range that
# nothing listens on and that was not handed out before (a server may not
# listen yet). It sets a variable rather than printing, since a $(...)
# subshell would record the port in its own copy of `handed_out`.
handed_out=" "
free_port() {
  local candidate
  for ((try = 0; try < 200; try++)); do
    candidate=$((20000 + RANDOM % 12000))
    [[ $handed_out == *" $candidate "* ]] && continue
    if [[ -z $(listening_inodes "$candidate") ]]; then
      handed_out+="$candidate "
      printf -v "$1" '%s' "$candidate"
      return 0
    fi
  done
  echo "No free port found" >&2
  return 1
}

# owns_port PORT PID: true when PORT is listened on, and only by sockets that
# PID holds open, so that a clash cannot measure another server in its place.
owns_port() {
  local inode inodes fds
  inodes=$(listening_inodes "$1")
  [[ -n $inodes ]] || return 1
  fds=$(ls -l "/proc/$2/fd" 2>/dev/null) || return 1
  for inode in $inodes; do
    [[ $fds == *"socket:[$inode]"* ]] || return 1
  done
}

# wait_listening PORT PID: waits (at most 30 s) until PID owns PORT.
wait_listening() {
  for ((i = 0; i < 300; i++)); do
    owns_port "$1" "$2" && return 0
    [[ -e /proc/$2 ]] && [[ $(awk '{print $3}' "/proc/$2/stat" 2>/dev/null) != Z ]] || return 1
    sleep 0.1
  done
  return 1
}

# start LOG PROGRAM ARGS...: runs in the background, console from the fifo;
# the pid is in $server.
start() {
  local log=$1
  shift
  "$@" <"$work/console" >"$log" 2>&1 &
  server=$!
  pids+=("$server")
}

forget() {
  local kept=() pid
  for pid in "${pids[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

stop() {
  local children child
  children=$(children_of "$1")
  stop_pid "$1"
  for child in $children; do kill -KILL "$child" 2>/dev/null || true; done
  forget "$1"
}

# LoadClient ARGS... with its output in $work/client.out and .err. It runs in
# the background because bash acts on a signal during `wait` at once, but
# only after a foreground program has ended.
run_client() {
  local client status=0
  "$bin/LoadClient" "$@" >"$work/client.out" 2>"$work/client.err" &
  client=$!
  pids+=("$client")
  wait "$client" || status=$?
  forget "$client"
  return "$status"
}

# Waits (at most 300 s) for LOG to hold TEXT while PID lives.
wait_for() {
  local log=$1 text=$2 pid=$3
  for ((i = 0; i < 3000; i++)); do
    grep -q "$text" "$log" && return 0
    [[ -e /proc/$pid ]] && [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) != Z ]] || return 1
    sleep 0.1
  done
  return 1
}

field() { # NAME LINE: the value of NAME=... in LINE
  sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<" $2"
}

fail() {
  failures+=("$1")
  echo "FAILED: $1" >&2
  [[ -n "${2:-}" && -f "$2" ]] && tail -n 20 "$2" >&2
  return 0
}

# LoadClient output lines into results rows: PREFIX clients rps p50 p99.
record_client() {
  local prefix=$1 output=$2 line
  while read -r line; do
    [[ $line == RESULT* ]] || continue
    printf '%s\t%s\t%s\t%s\t%s\n' "$prefix" "$(field clients "$line")" "$(field rps "$line")" \
      "$(field p50_ms "$line")" "$(field p99_ms "$line")" >>"$results"
  done <"$output"
}

root="$work/www"
mkdir -p "$root"
{
  printf '<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>Orvane</title>\n'
  printf '<link rel="stylesheet" href="style.css">\n</head>\n<body>\n<div id="map"></div>\n'
  for i in $(seq 1 80); do printf '<p class="hint">Click the map to set source and target %02d.</p>\n' "$i"; done
} >"$root/index.html"
truncate -s 2700 "$root/index.html"
head -c 1048576 /dev/urandom >"$root/large.bin"
[[ $(stat -c %s "$root/index.html") == 2700 && $(stat -c %s "$root/large.bin") == 1048576 ]]

# ---------------------------------------------------------------------------
# Queries

unavailable=""
query_config() { # MODE POINTS GB
  local mode=$1 points=$2 gb=$3 port log ready line
  local key="$mode $points $gb"
  free_port port
  log="$work/server.log"
  start "$log" "$bin/BenchmarkServer" -p "$port" -d "$root" --points "$points" --extra-gb "$gb" \
    --memory "$mode"
  if ! wait_for "$log" '^READY' "$server"; then
    if grep -q 'missing in this build' "$log"; then
      unavailable+=" $mode"
      echo "Memory mode $mode is not available in this build; left out." >&2
    else
      fail "server $key did not start" "$log"
    fi
    stop "$server"
    return
  fi
  if ! wait_listening "$port" "$server"; then
    fail "server $key does not own port $port" "$log"
    stop "$server"
    return
  fi
  ready=$(grep '^READY' "$log")
  printf 'ready\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$key" "$(field rss_kib "$ready")" \
    "$(field anon_kib "$ready")" "$(field tree_s "$ready")" "$(field build_s "$ready")" \
    "$(field shmem_kib "$ready")" "$(field memfd_kib "$ready")" >>"$results"
  if ! run_client --port "$port" --points "$points" --cache "$work/expected-$points" \
    --clients "$query_clients" --seconds "$seconds"; then
    cat "$work/client.out" "$work/client.err" >&2
    fail "queries $key" "$log"
  fi
  record_client "query"$'\t'"$key" "$work/client.out"
  stop "$server"

  start "$log" "$bin/BenchmarkServer" -p "$port" -d "$root" --points "$points" --extra-gb "$gb" \
    --memory "$mode" --fork-loop 100000 --fork-seconds "$fork_seconds"
  if wait_for "$log" '^READY' "$server" && ! wait_listening "$port" "$server"; then
    fail "fork loop server $key does not own port $port" "$log"
  elif wait_for "$log" '^FORK' "$server"; then
    line=$(grep '^FORK' "$log")
    printf 'fork\t%s\t%s\t%s\t%s\n' "$key" "$(field rate_per_s "$line")" "$(field p50_ms "$line")" \
      "$(field p99_ms "$line")" >>"$results"
  else
    fail "fork loop $key" "$log"
  fi
  stop "$server"
  echo "queries $key done ($((SECONDS - started_at)) s)" >&2
}

read -r -a counts <<<"$point_counts"
read -r -a sizes <<<"$extra_sizes"
query_rounds="${BENCH_QUERY_ROUNDS:-1}"
for ((query_round = 1; query_round <= query_rounds; query_round++)); do
  [[ "${BENCH_QUERIES:-1}" != 0 ]] || break
  for mode in $modes; do
    for points in "${counts[@]}"; do
      for gb in "${sizes[@]}"; do
        [[ " $unavailable " == *" $mode "* ]] && continue
        # Huge pages change only the largest processes much: by default
        # just the corners of the table.
        if [[ $mode == hugepages && "${BENCH_HUGEPAGES:-corners}" != all ]] &&
          ! [[ ($points == "${counts[0]}" || $points == "${counts[-1]}") &&
            ($gb == "${sizes[0]}" || $gb == "${sizes[-1]}") ]]; then
          continue
        fi
        query_config "$mode" "$points" "$gb"
      done
    done
  done
  ((query_rounds == 1)) || echo "query round $query_round done ($((SECONDS - started_at)) s)" >&2
done

# ---------------------------------------------------------------------------
# Runs side by side

parallel_rounds="${BENCH_PARALLEL_ROUNDS:-3}"
grid="${BENCH_GRID:-180}"
cores=$(nproc)
side_by_side=$((cores < 16 ? cores : 16))
if [[ "${BENCH_PARALLEL:-1}" != 0 ]]; then
  for ((round = 1; round <= parallel_rounds; round++)); do
    for children in 1 "$side_by_side"; do
      free_port port
      log="$work/dijkstra.log"
      start "$log" "$bin/DijkstraServer" -p "$port" -d "$root" --grid "$grid" -j "$children"
      if ! wait_for "$log" '^READY' "$server"; then
        fail "Dijkstra server with $children children did not start" "$log"
        stop "$server"
        continue
      fi
      if ! run_client --port "$port" --grid "$grid" --clients 16 --seconds "$seconds"; then
        cat "$work/client.out" "$work/client.err" >&2
        fail "Dijkstra runs with $children children" "$log"
      fi
      record_client "parallel"$'\t'"$children" "$work/client.out"
      stop "$server"
    done
    echo "runs side by side, round $round done ($((SECONDS - started_at)) s)" >&2
  done
fi

# ---------------------------------------------------------------------------
# Static files

nginx_conf() { # PORT
  mkdir -p "$work/nginx"
  cat <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log $work/nginx/access.log;
    keepalive_timeout 0;
    sendfile on;
    types { text/html html; }
    default_type application/octet-stream;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$1;
        root $root;
    }
}
EOF
}

static_server() { # NAME PORT: starts it, pid in $server
  local log="$work/$1.log"
  case $1 in
    orvane) start "$log" "$PWD/$build/HalloWorldOrvane" -p "$2" -d "$root" ;;
    civetweb) start "$log" "$bin/CivetWebStaticServer" --port "$2" --root "$root" ;;
    nginx)
      nginx_conf "$2" >"$work/nginx.conf"
      start "$log" /usr/sbin/nginx -c "$work/nginx.conf" -p "$work/nginx" -e "$work/nginx/error.log" \
        -g 'daemon off;'
      ;;
  esac
}

if [[ "${BENCH_STATIC:-1}" != 0 ]]; then
  # nginx workers run as "nobody" when the script is root.
  chmod a+rx "$work" "$root"
  declare -A static_port static_pid
  static_names=()
  for name in orvane civetweb nginx; do
    free_port port
    static_port[$name]=$port
    static_server "$name" "$port"
    static_pid[$name]=$server
    if wait_listening "$port" "$server"; then
      static_names+=("$name")
    else
      fail "static server $name did not start on port $port" "$work/$name.log"
    fi
  done
  # The machine is shared and its speed drifts: the servers take turns in
  # every round, and the tables show the median of the rounds.
  for ((round = 1; round <= static_rounds; round++)); do
    for name in "${static_names[@]}"; do
      for file in index.html large.bin; do
        if ! run_client --port "${static_port[$name]}" --file "$root/$file" --path "/$file" \
          --clients "$static_clients" --seconds "$seconds" --wait 30; then
          cat "$work/client.out" "$work/client.err" >&2
          fail "static $name $file" "$work/$name.log"
        fi
        record_client "static"$'\t'"$name"$'\t'"$file" "$work/client.out"
      done
    done
    echo "static round $round done ($((SECONDS - started_at)) s)" >&2
  done
  for name in orvane civetweb nginx; do stop "${static_pid[$name]}"; done
fi

# ---------------------------------------------------------------------------
# Tables

report() {
  echo "HTTP benchmarks $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(lscpu | awk -F': *' '/^Model name/ { print $2; exit }')"
  echo "built from commit $commit$([[ $changed != 0 ]] && echo " + uncommitted changes in $changed tracked files"), ${seconds} s per measurement, THP $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled)"
  echo "load average at start $load_at_start, at end $(cut -d' ' -f1-3 /proc/loadavg) (the machine is shared)"
  echo
  if grep -q '^query' "$results"; then
    echo "Queries: halloWorldServlet, req/s and latency in ms per client count; fork = bare fork+exit+wait"
    awk -F'\t' -v clients="$query_clients" -v small="${counts[0]} ${sizes[0]}" \
      -v big="${counts[-1]} ${sizes[-1]}" '
      function median(list,   v, n, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++)
          for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return v[int((n + 1) / 2)]
      }
      $1 == "ready" {
        rss[$2] = $3; anon[$2] = $4; tree[$2] = $5; build[$2] = $6
        if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 }
        # Memory files count whole, not just their pages mapped so far.
        shared[$2] = $8; total[$2] = $3 - $7 + $8
      }
      # With several rounds each figure is the median of its rounds.
      $1 == "query" {
        lr[$2, $3] = lr[$2, $3] " " $4; l50[$2, $3] = l50[$2, $3] " " $5; l99[$2, $3] = l99[$2, $3] " " $6
        rps[$2, $3] = median(lr[$2, $3]); p50[$2, $3] = median(l50[$2, $3]); p99[$2, $3] = median(l99[$2, $3])
        if ($3 == 10) qround[$2, ++qn[$2]] = $4
      }
      $1 == "fork" {
        lf[$2] = lf[$2] " " $3; lf50[$2] = lf50[$2] " " $4; lf99[$2] = lf99[$2] " " $5
        frate[$2] = median(lf[$2]); fp50[$2] = median(lf50[$2]); fp99[$2] = median(lf99[$2])
        fround[$2, ++fn[$2]] = $3
      }
      END {
        k = split(clients, c, ",")
        printf "%-9s %8s %3s %8s %8s %9s %9s %6s", "mode", "points", "GB", "RSS MiB", "anon MiB", "memfd MiB", "total MiB", "tree s"
        for (i = 1; i <= k; i++) printf " | %3s: %7s %8s %8s", c[i] "c", "req/s", "p50", "p99"
        printf " | %8s %7s %7s\n", "fork/s", "p50", "p99"
        for (j = 1; j <= n; j++) {
          key = order[j]; split(key, f, " ")
          printf "%-9s %8s %3s %8.0f %8.0f %9.0f %9.0f %6.2f", f[1], f[2], f[3], rss[key] / 1024, anon[key] / 1024, shared[key] / 1024, total[key] / 1024, tree[key]
          for (i = 1; i <= k; i++)
            printf " | %3s  %7.1f %8.2f %8.2f", "", rps[key, c[i]], p50[key, c[i]], p99[key, c[i]]
          printf " | %8.1f %7.2f %7.2f\n", frate[key], fp50[key], fp99[key]
        }
        print ""
        print "Ratios"
        for (j = 1; j <= n; j++) {
          key = order[j]; split(key, f, " ")
          if (f[2] " " f[3] != small) continue
          large = f[1] " " big
          for (i = 1; i <= k; i++)
            if (((large, c[i]) in p50) && p50[key, c[i]] > 0)
              printf "  %-9s p50 at %s / p50 at %s (points, GB), %s clients: %.1f\n", f[1], big, small, c[i], p50[large, c[i]] / p50[key, c[i]]
          for (j2 = 1; j2 <= n; j2++) {
            other = order[j2]; split(other, g, " ")
            if (g[1] == f[1] && (g[2] " " g[3] == small || g[2] " " g[3] == big) && ((other, 10) in rps) && frate[other] > 0) {
              rounds = ""
              for (r = 1; qn[other] > 1 && r <= qn[other] && r <= fn[other]; r++)
                if (fround[other, r] > 0) rounds = rounds sprintf(" %.3f", qround[other, r] / fround[other, r])
              printf "  %-9s query req/s at 10 clients / fork loop rate, %s: %.3f%s\n", f[1], g[2] " " g[3], rps[other, 10] / frate[other], rounds == "" ? "" : " (rounds:" rounds ")"
            }
          }
        }
      }' "$results"
    echo
  fi
  if grep -q '^parallel' "$results"; then
    echo "Runs side by side: Dijkstra over a ${grid}x${grid} grid, 16 clients, req/s, p50 ms, p99 ms; median of $parallel_rounds rounds"
    awk -F'\t' -v one=1 -v many="$side_by_side" '
      function median(list,   v, n, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++)
          for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return v[int((n + 1) / 2)]
      }
      $1 == "parallel" { r[$2] = r[$2] " " $4; a[$2] = a[$2] " " $5; b[$2] = b[$2] " " $6 }
      END {
        for (k = 0; k < 2; k++) {
          c = k == 0 ? one : many
          rps[c] = median(r[c])
          printf "  %2d child(ren) at once: %8.1f %8.2f %8.2f   (rounds:%s)\n", c, rps[c], median(a[c]), median(b[c]), r[c]
        }
        if (rps[one] > 0)
          printf "  ratio %.2f; goal 0.6 x %d = %.1f\n", rps[many] / rps[one], many, 0.6 * many
      }' "$results"
    echo
  fi
  if grep -q '^static' "$results"; then
    echo "Static files: per client count (c) req/s, p50 ms, p99 ms; median of $static_rounds rounds"
    awk -F'\t' '
      function median(list,   v, n, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++)
          for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return v[int((n + 1) / 2)]
      }
      $1 == "static" {
        key = $2 " " $3
        if (!(key in seen)) { seen[key] = 1; order[++n] = key }
        if (!((key, $4) in r)) clients[key] = clients[key] " " $4
        r[key, $4] = r[key, $4] " " $5; a[key, $4] = a[key, $4] " " $6; b[key, $4] = b[key, $4] " " $7
      }
      END {
        for (j = 1; j <= n; j++) {
          key = order[j]; split(key, f, " "); printf "%-9s %-11s", f[1], f[2]
          k = split(clients[key], c, " ")
          for (i = 1; i <= k; i++) {
            rps[key, c[i]] = median(r[key, c[i]])
            printf " | %3sc %8.0f %7.2f %7.2f", c[i], rps[key, c[i]], median(a[key, c[i]]), median(b[key, c[i]])
          }
          printf "\n"
        }
        print ""
        print "Ratios (medians)"
        for (j = 1; j <= n; j++) {
          split(order[j], f, " ")
          if (f[1] != "orvane") continue
          for (other in seen) {
            split(other, g, " ")
            if (g[1] != "orvane" && g[2] == f[2] && rps[other, 10] > 0)
              printf "  %s at 10 clients: orvane req/s / %s req/s = %.3f\n", f[2], g[1], rps[order[j], 10] / rps[other, 10]
          }
        }
      }' "$results"
    echo
  fi
  [[ -z "$unavailable" ]] || echo "Not available in this build:$unavailable"
  echo "Total time $((SECONDS - started_at)) s"
}

cp "$results" "$build/bench-http.tsv"
report | tee "$build/bench-http.txt"
if ((${#failures[@]})); then
  echo "BENCHMARK RUN FAILED: ${#failures[@]} failure(s):" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
