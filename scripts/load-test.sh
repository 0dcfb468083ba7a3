#!/usr/bin/env bash
# The full load-and-fault run against the real program: two identical runs
# of 20,000 requests from 50 concurrent clients on 127.0.0.1, with faults
# injected meanwhile. Prints the table of figures (also kept in
# <build>/load-test.txt) and fails when any answer was wrong or missing, a
# fault was not survived, or descriptors, children or memory leaked. Beside
# it, the serving-safety cases in full (slow and stalled clients against the
# demonstration program's own 30 s time-out, abandoned and overlong runs,
# slow-loris connections and a burst of 500 queries against the
# route-planning server on Monaco), in <build>/serving-safety.txt. Every
# case starts its own servers on free ports with files of its own, and most
# wait out a time-out, so they run in SAFETY_PARTS shares side by side.
#
#   BUILD_DIR     build folder (default build, the one scripts/test.sh uses)
#   JOBS          build parallelism (default 6)
#   SAFETY_PARTS  serving-safety processes side by side (default 4)
#   Further arguments go to the program, e.g. --requests 50000.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build}"
parts="${SAFETY_PARTS:-4}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target load_fault_test serving_safety_test \
  HalloWorldOrvane TestServer RoutePlanningServer

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

"$build/tests/load/load_fault_test" "$build/HalloWorldOrvane" \
  --requests 20000 --clients 50 --runs 2 --deadline 240 "$@" >"$build/load-test.txt" 2>&1 &
load=$!
pids+=("$load")
# Every case bounds its own waits; the whole run takes about two minutes.
safety=()
for part in $(seq 1 "$parts"); do
  timeout 600 "$build/tests/load/serving_safety_test" "$build/HalloWorldOrvane" \
    "$build/tests/e2e/TestServer" --part "$part/$parts" --route-planning "$build/RoutePlanningServer" \
    "/dijkstra?SourceLat=43.73934&SourceLon=7.42745&TargetLat=43.72930&TargetLon=7.41600" \
    -m data/monaco.osm.pbf -- >"$build/serving-safety-$part.txt" 2>&1 &
  safety+=($!)
  pids+=($!)
done

status=0
wait "$load" || status=1
cat "$build/load-test.txt"
for part in $(seq 1 "$parts"); do
  wait "${safety[part - 1]}" || status=1
done
for part in $(seq 1 "$parts"); do cat "$build/serving-safety-$part.txt"; done >"$build/serving-safety.txt"
rm -f "$build"/serving-safety-[0-9]*.txt
cat "$build/serving-safety.txt"
pids=()
exit "$status"
