#!/usr/bin/env bash
# Builds and runs the benchmark of roads closed on the customizable
# contraction hierarchy: partial customization (in the process and in a
# forked child) against full customization, on a generated network; figures
# in bench/README.md.
#
#   scripts/bench-closures.sh [--rounds=N] [--roads=N] [nodes]   (default 3, 10, 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/bench-common.sh
source scripts/bench-common.sh

run_benchmark "${BUILD_DIR:-build-bench-closures}" closures_benchmark bench/routing/closures_benchmark "$@"
