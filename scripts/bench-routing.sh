#!/usr/bin/env bash
# Builds and runs the shortest-path benchmark: our Dijkstra against
# Boost.Graph's on generated road-like networks of 1e5, 1e6 and 1e7 nodes,
# and the nodes that Dijkstra, bidirectional Dijkstra and A* settle. Prints
# one table at the end.
#
#   scripts/bench-routing.sh [--sizes=1e5,1e6] [--rounds=3] [--queries=100,30,10]
#
# BENCH_ROUTING_SKIP_INSTALL=1 skips the package set-up where everything is
# present. The 1e7 network needs about 3 GB of memory.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${BENCH_ROUTING_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-routing
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target routing_benchmark -j"$(nproc)"
echo "Commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u '+%Y-%m-%d %H:%M UTC')"
"$build/bench/routing/routing_benchmark" "$@"
