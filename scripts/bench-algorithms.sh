#!/usr/bin/env bash
# Builds and runs the benchmark of ALT and PHAST against the searches they
# are measured by (bidirectional Dijkstra, A*, Dijkstra one-to-all) on
# Monaco and generated road-like networks; figures in bench/README.md.
#
#   scripts/bench-algorithms.sh [--pairs=N] [--sources=N] [--rounds=N]
#                               [--length-up-to=N] [map.osm.pbf ...] [nodes ...]
#
# Default: Monaco, 1e5 and 1e6 nodes. BENCH_ALGORITHMS_SKIP_INSTALL=1 skips
# the package set-up where everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${BENCH_ALGORITHMS_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-algorithms
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target algorithms_benchmark -j8

echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
"$build/bench/routing/algorithms_benchmark" "$@"
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
