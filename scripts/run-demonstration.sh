#!/usr/bin/env bash
# Installs what is missing, builds the demonstration server (eight fixed
# points, Hello World) and runs it on the shipped document root. PORT
# chooses the port (default 8080); any key stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target HalloWorldOrvane
exec build/HalloWorldOrvane -d www -p "${PORT:-8080}"
