#!/usr/bin/env bash
# Installs what is missing, builds the route-planning server and runs it on
# the shipped document root and the shipped Monaco extract. PORT chooses
# the port (default 8080), MAP another map file (an OpenStreetMap file, a
# DIMACS .gr or a graph file made by orvane-graph); any key stops it.
# The demonstration server with its eight points: scripts/run-demonstration.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target RoutePlanningServer orvane-graph
exec build/RoutePlanningServer -d www -m "${MAP:-data/monaco.osm.pbf}" -p "${PORT:-8080}"
