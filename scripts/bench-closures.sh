#!/usr/bin/env bash
# Builds and runs the benchmark of roads closed on the customizable
# contraction hierarchy: partial customization (in the process and in a
# forked child) against full customization, on a generated network; figures
# in bench/README.md.
#
#   scripts/bench-closures.sh [--rounds=N] [--roads=N] [nodes]   (default 3, 10, 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench-closures
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target closures_benchmark -j8

echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
"$build/bench/routing/closures_benchmark" "$@"
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
