#!/usr/bin/env bash
# Builds and runs the contraction hierarchy benchmark on generated road-like
# networks: preprocessing time, median query time, settled nodes and memory,
# one table row per size and metric.
#
#   scripts/bench-ch.sh [--threads=N] [--length-up-to=N] [map.osm.pbf ...] [nodes ...]
#
# Default: every core; Monaco and generated networks of 1e5, 1e6 and 1e7
# nodes, the length metric on Monaco and up to 1e5 nodes. Building
# progress goes to standard error; BENCH_CH_SKIP_INSTALL=1 skips the
# package set-up where everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${BENCH_CH_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-ch
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target contraction_hierarchy_benchmark -j"$(nproc)"

echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
if (($# == 0)); then
  set -- data/monaco.osm.pbf 100000 1000000 10000000
fi
"$build/bench/routing/contraction_hierarchy_benchmark" "$@"
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
