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
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

install_unless "${BENCH_ALGORITHMS_SKIP_INSTALL:-}"
run_benchmark "${BUILD_DIR:-build-bench-algorithms}" algorithms_benchmark bench/routing/algorithms_benchmark "$@"
