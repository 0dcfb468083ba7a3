#!/usr/bin/env bash
# Builds and runs the answer-writing benchmark: Dijkstra on a generated road
# network with 100,000 settled nodes shown, the "ResultSet" written indented
# and compact, interleaved; medians of write time, bytes per node and write
# time over the search's run time.
#
#   scripts/bench-answers.sh [nodes] [queries]   (default 1000000 21)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench-answers
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target answer_writing_benchmark -j"${JOBS:-8}" >/dev/null

echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
"$build/bench/answers/answer_writing_benchmark" "$@"
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
