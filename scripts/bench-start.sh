#!/usr/bin/env bash
# Start-up at scale, on generated networks: the route-planning server's time
# from its start to an accepted connection on a fresh graph file (nothing
# stored beside the graph) and on a contracted one (hierarchies and landmarks
# stored: a second start), warm (the file in the page cache) and cold
# (dropped from it first), and on the contracted one to its stored
# hierarchies checked (behind the listening server); and the import of the
# network's OpenStreetMap PBF against `osmium fileinfo -e`, which only
# decodes it. Medians of
# interleaved rounds.
#
#   scripts/bench-start.sh
#
# BENCH_SIZES (default 1000000), BENCH_ROUNDS (default 5), BENCH_METRICS
# (hierarchies of the contracted file: all, time or length; default all),
# BENCH_WORK=<folder> keeps the files (made once) there, BENCH_SKIP_INSTALL=1
# skips the package set-up, BENCH_BEFORE_SERVER=<RoutePlanningServer of an
# earlier commit> adds its second start of the contracted file (warm) to
# every round, beside this one's. Prints one table per figure.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

install_unless "${BENCH_SKIP_INSTALL:-}"
sizes=${BENCH_SIZES:-1000000}
rounds=${BENCH_ROUNDS:-5}
metrics=${BENCH_METRICS:-all}
build=${BUILD_DIR:-build-bench-start}
build_targets --without-bench "$build" orvane-graph RoutePlanningServer
command -v osmium >/dev/null || fail "osmium (osmium-tool) is missing"

make_work "${BENCH_WORK:-}"
tool="$PWD/$build/orvane-graph"
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }
drop() { dd if="$1" iflag=nocache count=0 status=none; }

# Seconds from the start of SERVER on GRAPH to an accepted connection, and
# to the moment its stored hierarchies are checked (they are behind the
# listening server; before listening in earlier builds, which say nothing
# of a check: then the second figure is the first).
start_with() { # SERVER GRAPH LOG [OPTION...]
  free_port
  start_server "$3" "$1" -d www -m "$2" -p "$port" "${@:4}"
  wait_listening "the server on $2" "$port" "$server_pid" "$3" 3600 0.005
  local listening
  listening=$(since "$server_started")
  wait_checked "$3" "$server_pid" 600
  echo "$listening $(since "$server_started")"
  stop_server
}
start_once() { # GRAPH LOG [OPTION...]
  start_with "$PWD/$build/RoutePlanningServer" "$@"
}
before=${BENCH_BEFORE_SERVER:-}
[[ -z $before || -x $before ]] || fail "BENCH_BEFORE_SERVER: $before is not a program"

echo "Start-up benchmarks $(date -u '+%Y-%m-%d %H:%M') UTC, $(machine_state)"
declare -A fresh_warm contracted_warm contracted_cold import_s decode_s stored before_warm
declare -A checked_warm checked_cold before_checked
for n in $sizes; do
  base="$work/g$n.graph"
  [[ -f $base ]] || generate_graph "$tool" "$n" "$base" --osm "$work/g$n.osm.pbf"
  contracted="$work/g$n-contracted.graph"
  if [[ ! -f $contracted ]]; then
    echo "$(date -u +%H:%M:%S) contract ($metrics) and landmarks $n" >&2
    cp "$base" "$contracted.new"
    nice "$tool" contract "$contracted.new" --metric "$metrics" >"$work/contract.log" 2>&1 ||
      fail "contract" "$work/contract.log"
    nice "$tool" landmarks "$contracted.new" >"$work/landmarks.log" 2>&1 ||
      fail "landmarks" "$work/landmarks.log"
    mv "$contracted.new" "$contracted"
  fi
  fw=() cw=() cc=() im=() de=() bw=() cwc=() ccc=() bwc=()
  for ((r = 0; r < rounds; r++)); do
    echo "$(date -u +%H:%M:%S) round $((r + 1)) of $rounds, $n nodes" >&2
    cp "$base" "$work/fresh.graph"
    read -r t _ < <(start_once "$work/fresh.graph" "$work/fresh.log")
    fw+=("$t")
    start_once "$contracted" "$work/contracted.log" -b none >/dev/null # warms the page cache
    read -r t c < <(start_once "$contracted" "$work/contracted.log" -b none)
    cw+=("$t") cwc+=("$c")
    if [[ -n $before ]]; then
      read -r t c < <(start_with "$before" "$contracted" "$work/before.log" -b none)
      bw+=("$t") bwc+=("$c")
    fi
    drop "$contracted"
    read -r t c < <(start_once "$contracted" "$work/contracted.log" -b none)
    cc+=("$t") ccc+=("$c")
    started=$(now)
    osmium fileinfo -e "$work/g$n.osm.pbf" >/dev/null || fail "osmium fileinfo"
    de+=("$(since "$started")")
    started=$(now)
    "$tool" import "$work/g$n.osm.pbf" "$work/imported.graph" >"$work/import.log" 2>&1 ||
      fail "import" "$work/import.log"
    im+=("$(since "$started")")
  done
  grep -q "read from" "$work/contracted.log" || fail "the contracted file served nothing stored" \
    "$work/contracted.log"
  ! grep -q "^Ignoring" "$work/contracted.log" || fail "the contracted file's stored data was refused" \
    "$work/contracted.log"
  fresh_warm[$n]=$(printf '%s\n' "${fw[@]}" | median)
  contracted_warm[$n]=$(printf '%s\n' "${cw[@]}" | median)
  contracted_cold[$n]=$(printf '%s\n' "${cc[@]}" | median)
  checked_warm[$n]=$(printf '%s\n' "${cwc[@]}" | median)
  checked_cold[$n]=$(printf '%s\n' "${ccc[@]}" | median)
  import_s[$n]=$(printf '%s\n' "${im[@]}" | median)
  decode_s[$n]=$(printf '%s\n' "${de[@]}" | median)
  stored[$n]=$(grep -c "read from" "$work/contracted.log")
  if [[ -n $before ]]; then
    before_warm[$n]=$(printf '%s\n' "${bw[@]}" | median)
    before_checked[$n]=$(printf '%s\n' "${bwc[@]}" | median)
    echo "rounds, contracted (warm): this one ${cw[*]}; before ${bw[*]}"
    echo "rounds, contracted (warm), hierarchies checked: this one ${cwc[*]}; before ${bwc[*]}"
  fi
done

echo
echo "Time from \`RoutePlanningServer -m <file>\` to an accepted connection, s (median of $rounds;"
echo "the contracted file started with -b none, so that nothing missing is built behind it)"
echo
echo "| nodes | fresh graph file (warm) | contracted, second start (warm) | contracted (cold) | stored sets read |"
echo "|---|---|---|---|---|"
for n in $sizes; do
  printf '| %s | %.2f | %.2f | %.2f | %s |\n' "$n" "${fresh_warm[$n]}" "${contracted_warm[$n]}" \
    "${contracted_cold[$n]}" "${stored[$n]}"
done
echo
echo "The contracted file's start to its stored hierarchies checked (their queries answer), s"
echo
echo "| nodes | warm | cold |"
echo "|---|---|---|"
for n in $sizes; do
  printf '| %s | %.2f | %.2f |\n' "$n" "${checked_warm[$n]}" "${checked_cold[$n]}"
done
if [[ -n $before ]]; then
  echo
  echo "The second start of the contracted file (warm) in the same rounds, s (median of $rounds)"
  echo
  echo "| nodes | figure | $before | this one |"
  echo "|---|---|---|---|"
  for n in $sizes; do
    printf '| %s | listening | %.2f | %.2f |\n' "$n" "${before_warm[$n]}" "${contracted_warm[$n]}"
    printf '| %s | hierarchies checked | %.2f | %.2f |\n' "$n" "${before_checked[$n]}" \
      "${checked_warm[$n]}"
  done
fi
echo
echo "Import of the network's PBF (orvane-graph import) against osmium fileinfo -e, s (median of $rounds)"
echo
echo "| nodes | PBF MB | import | osmium fileinfo -e | ratio |"
echo "|---|---|---|---|---|"
for n in $sizes; do
  printf '| %s | %.1f | %.2f | %.2f | %.1f |\n' "$n" \
    "$(stat -c %s "$work/g$n.osm.pbf" | awk '{ print $1 / 1e6 }')" "${import_s[$n]}" \
    "${decode_s[$n]}" "$(echo "${import_s[$n]} / ${decode_s[$n]}" | bc -l)"
done
