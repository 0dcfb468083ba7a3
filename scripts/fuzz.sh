#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time, starting from its committed seed corpus (fuzz/corpus/<name>)
# and the inputs earlier runs kept (build-fuzz/corpus/<name>). A crash, a
# sanitizer report or a broken property fails the run; the input that shows
# it lands in build-fuzz/artifacts/.
#
# FUZZ_FIXED=1 (what CI runs) makes the run the same for every commit on
# every machine: each target replays its committed corpus (every earlier
# crash is in it), then explores from a fixed seed for a fixed number of
# inputs, into a fresh folder, whatever earlier runs kept. Exploring by
# seconds finds different things on different machines and loads; it stays
# the default for people to run, and what it finds goes into fuzz/corpus/
# with its fix.
#
#   FUZZ_FIXED     1: fixed seed and input counts instead of seconds
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_PARALLEL  targets run at the same time (default 2), so the wall time
#                  is about FUZZ_SECONDS * 8 / FUZZ_PARALLEL whatever the machine
#   FUZZ_TARGETS   names to run (default: all nine)
#   JOBS           build parallelism (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
parallel="${FUZZ_PARALLEL:-2}"
targets=(${FUZZ_TARGETS:-query_variable query_servlet road_segment request_path lexical_cast results_json dimacs graph_file osm_import})
jobs="${JOBS:-6}"
build=build-fuzz

compiler=clang++
command -v "$compiler" >/dev/null || compiler=clang++-14
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_BUILD_FUZZ=ON -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

# Inputs explored per target with FUZZ_FIXED=1: about half a minute each on
# a loaded 15-core machine, four at a time.
declare -A fixedRuns=([query_variable]=300000 [query_servlet]=60000 [road_segment]=250000 [request_path]=120000
  [lexical_cast]=300000 [results_json]=60000 [dimacs]=30000 [graph_file]=12000
  [osm_import]=5000)

run() {
  local name=$1
  local maxLength=4096
  # Paths beyond PATH_MAX must be reachable too.
  [[ $name == request_path ]] && maxLength=8192
  # An OpenStreetMap file of a few ways.
  [[ $name == osm_import ]] && maxLength=16384
  local found="$build/corpus/$name" bound=(-max_total_time="$seconds")
  if [[ ${FUZZ_FIXED:-} == 1 ]]; then
    found="$build/corpus-fixed/$name"
    rm -rf "$found"
    bound=(-runs="${fixedRuns[$name]}" -seed=1)
  fi
  mkdir -p "$found"
  rm -f "$build/artifacts/$name-"*
  "$build/fuzz/fuzz_$name" "$found" "fuzz/corpus/$name" \
    "${bound[@]}" -max_len="$maxLength" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    >"$build/logs/$name.log" 2>&1
}

declare -A pids
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run "$name" &
  pids[$name]=$!
done

status=0
printf '%-16s %12s %8s %10s %8s %8s  %s\n' target executions seconds "exec/s" corpus crashes result
for name in "${targets[@]}"; do
  result=passed
  wait "${pids[$name]}" || { result=FAILED; status=1; }
  log="$build/logs/$name.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/corpus$([[ ${FUZZ_FIXED:-} == 1 ]] && echo -fixed)/$name" -type f | wc -l)
  crashes=$(find "$build/artifacts" -name "$name-*" -type f | wc -l)
  printf '%-16s %12s %8s %10s %8s %8s  %s\n' "$name" "${executions:-?}" "${took:-?}" \
    "${speed:-?}" "$corpus" "$crashes" "$result"
  if [[ $result != passed ]]; then
    echo "--- $log (last lines)"
    tail -40 "$log"
  fi
done
exit "$status"
