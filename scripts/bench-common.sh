# shellcheck shell=bash
# What the scripts/bench-*.sh commands share; sourced, never run:
#
#   source "$(dirname "$0")/bench-common.sh"
#
# The sourcing script has cd'ed to the repository root. Its messages start
# with its own name ("bench-start: ..."); every process it starts through
# start_server (or hands to started) is stopped by its pid when it exits.

bench_name=$(basename "$0" .sh)

fail() { # MESSAGE [LOG]: says what failed, with the log's last lines
  echo "$bench_name: $1" >&2
  [[ -z "${2:-}" || ! -f "$2" ]] || tail -n 20 "$2" >&2
  exit 1
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<" $2"; } # NAME LINE: NAME=value of a "KEY a=1 b=2" line

# The package set-up, unless SKIP is 1.
install_unless() { # SKIP
  [[ "${1:-}" == 1 ]] || bash scripts/install-dependencies.sh --bench
}

# A Release build of TARGETs in BUILD, with the benchmarks unless
# --without-bench, under nice, on JOBS cores (default 8); quiet but for the
# last lines of its log when it fails.
build_targets() { # [--without-bench] BUILD TARGET...
  local bench=ON
  [[ $1 != --without-bench ]] || { bench=OFF; shift; }
  local build=$1
  shift
  mkdir -p "$build"
  echo "$(date -u +%H:%M:%S) build $* in $build" >&2
  cmake -S . -B "$build" -DORVANE_BUILD_BENCH="$bench" -DORVANE_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >"$build/bench-build.log" 2>&1 || fail "cmake in $build" "$build/bench-build.log"
  nice cmake --build "$build" -j"${JOBS:-8}" --target "$@" >>"$build/bench-build.log" 2>&1 ||
    fail "building $* in $build" "$build/bench-build.log"
}

# Commit, cores and load average, for the head of a table.
machine_state() {
  echo "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# Builds TARGET in BUILD and runs BINARY (relative to BUILD) with ARGS
# between two lines that say the load before and after.
run_benchmark() { # BUILD TARGET BINARY ARGS...
  local build=$1 target=$2 binary=$3
  shift 3
  build_targets "$build" "$target"
  echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
  "$build/$binary" "$@"
  echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
}

# The work folder, $work: KEEP when given (made if missing, left at the end),
# else a temporary one removed at the end. Sets the exit trap that stops
# what was started.
bench_pids=()
make_work() { # [KEEP]
  work_kept=${1:-}
  if [[ -n $work_kept ]]; then
    work=$work_kept
    mkdir -p "$work"
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-$bench_name-XXXXXX")
  fi
  trap bench_cleanup EXIT
}
# PID is to be stopped at the end unless ended says it is gone.
started() { bench_pids+=("$1"); }
ended() { # PID, once waited for
  local kept=() pid
  for pid in "${bench_pids[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  bench_pids=("${kept[@]}")
}
bench_cleanup() {
  local pid i
  for pid in "${bench_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${bench_pids[@]}"; do
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  [[ -n ${work_kept:-} || -z ${work:-} ]] || rm -rf "$work"
}

# Sets `port` to a loopback port nothing listens on and that this script
# has not handed out before (no subshell, so the record is kept).
bench_ports=" "
free_port() {
  local try hex
  for ((try = 0; try < 200; try++)); do
    port=$((20000 + RANDOM % 12000))
    [[ $bench_ports == *" $port "* ]] && continue
    hex=$(printf '%04X' "$port")
    if ! awk -v p="$hex" '$4 == "0A" && substr($2, length($2) - 3) == p { found = 1 }
                         END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
      bench_ports+="$port "
      return
    fi
  done
  fail "no free port"
}

# Starts a server whose standard input is a FIFO (LOG.in) held open here (a
# key on it, stop_server, stops a server that reads its console); its pid
# in $server_pid, the FIFO's descriptor in $server_console, and the moment
# it was started (date +%s.%N) in $server_started.
start_server() { # LOG PROGRAM ARGS...
  local log=$1
  shift
  rm -f "$log.in"
  mkfifo "$log.in"
  server_started=$(date +%s.%N)
  "$@" <"$log.in" >"$log" 2>&1 &
  server_pid=$!
  started "$server_pid"
  exec {server_console}<>"$log.in"
}
# Stops the server last started by a key on its console and waits for it.
stop_server() {
  echo x >&"$server_console"
  exec {server_console}>&-
  wait "$server_pid" || true
  ended "$server_pid"
  server_pid=
}

# Waits until WHAT answers HTTP on PORT, looking every INTERVAL seconds
# (default 0.1), at most SECONDS (default 600); fails, with LOG, if PID ends
# first or time runs out (then PID is stopped, even where this runs in a
# subshell, which has no exit trap).
wait_listening() { # WHAT PORT PID LOG [SECONDS] [INTERVAL]
  local deadline=$((SECONDS + ${5:-600}))
  until curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$2/bounding_box"; do
    kill -0 "$3" 2>/dev/null || fail "$1 ended before it answered on port $2" "$4"
    if ((SECONDS >= deadline)); then
      kill -TERM "$3" 2>/dev/null || true
      fail "$1 did not answer on port $2 within ${5:-600} s" "$4"
    fi
    sleep "${6:-0.1}"
  done
}
# Waits until LOG holds TEXT (a grep pattern), at most SECONDS; returns 1 if
# PID ends first or time runs out.
wait_for() { # LOG TEXT PID SECONDS
  local i
  for ((i = 0; i < $4 * 10; i++)); do
    grep -q "$2" "$1" && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits, looking every 0.01 s, at most SECONDS (default 3600), until every
# stored hierarchy that LOG says is checked behind the listening server has
# been read or refused (their queries answer 503 until then); fails, with
# LOG, if PID ends first.
wait_checked() { # LOG PID [SECONDS]
  local checking i
  checking=$(grep -c "it is checked after the start" "$1" || true)
  for ((i = 0; i < ${3:-3600} * 100; i++)); do
    (($(grep -c -e "^Contraction hierarchy for .* read from" -e "^Ignoring a stored hierarchy" \
      "$1" || true) >= checking)) && return 0
    kill -0 "$2" 2>/dev/null || fail "the server ended before its hierarchies were checked" "$1"
    sleep 0.01
  done
}

# MINLAT,MINLON,MAXLAT,MAXLON of the graph served on PORT (empty if it
# does not answer).
bounding_box() { # PORT
  curl -s "http://127.0.0.1:$1/bounding_box" | tr -d ' \n' |
    sed -n 's/.*"Min":{"Latitude":\([^,]*\),"Longitude":\([^}]*\)},"Max":{"Latitude":\([^,]*\),"Longitude":\([^}]*\)}.*/\1,\2,\3,\4/p'
}

# Generates a road-like graph of NODES nodes into GRAPH with orvane-graph
# TOOL (further ARGS, e.g. --osm FILE.osm.pbf), under nice.
generate_graph() { # TOOL NODES GRAPH [ARGS...]
  local tool=$1 nodes=$2 graph=$3
  shift 3
  echo "$(date -u +%H:%M:%S) generate $nodes" >&2
  nice "$tool" generate "$nodes" "$graph" "$@" >"$work/generate.log" 2>&1 ||
    fail "generate $nodes" "$work/generate.log"
}
