#!/usr/bin/env bash
# Builds and runs the coordinate tree benchmark (against nanoflann and
# Boost.Geometry's R-tree), then prints its figures as one table.
#
#   scripts/bench-tree.sh [benchmark arguments, e.g. --benchmark_filter=city]
#
# BENCH_TREE_SKIP_INSTALL=1 skips the package set-up where everything is
# present; BENCH_TREE_HEADERS=<folder holding DataStructures/Geometry/>
# measures that version of the tree instead of the one in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${BENCH_TREE_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-tree
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH_TREE_HEADERS="${BENCH_TREE_HEADERS:-}" >/dev/null
cmake --build "$build" --target coordinate_tree_benchmark -j"$(nproc)"

results="$build/coordinate-tree-benchmark.json"
status=0
"$build/bench/tree/coordinate_tree_benchmark" --benchmark_out="$results" \
  --benchmark_out_format=json "$@" || status=$?

python3 - "$results" <<'EOF'
import json
import re
import sys

with open(sys.argv[1]) as file:
    runs = json.load(file)["benchmarks"]

to_seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
seconds = {}
counters = {}
order = []
for run in runs:
    # Repeated benchmarks are represented by their median.
    if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
        continue
    parts = re.sub(r"(/\w+:\d+)+$", "", run["run_name"]).split("/")
    if parts[0] == "check":
        counters[(parts[1], int(parts[2]))] = run
        continue
    kind, library, distribution, points = parts[0], parts[1], parts[2], int(parts[3])
    if (distribution, points) not in order:
        order.append((distribution, points))
    seconds[(kind, library, distribution, points)] = run["real_time"] * to_seconds[run["time_unit"]]
    if kind == "build" and "bytesPerPoint" in run:
        counters[("memory", library, distribution, points)] = run
for key in counters:
    if key[0] != "memory" and key not in order:
        order.append(key)


def number(value):
    if value is None:
        return "-"
    return f"{value:.0f}" if value >= 1000 else f"{value:.3g}"


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def counted(run, name):
    return f"{run[name]:.0f}/{run['checked']:.0f}" if run else "-"


header = ["set", "points", "query µs: ours", "nanoflann", "Boost", "brute force",
          "ours÷nanoflann", "build s: ours", "nanoflann", "Boost", "ours÷nanoflann",
          "ours wrong", "Boost wrong", "nanoflann not nearest",
          "B/point: ours", "nanoflann", "ours÷nanoflann", "build peak÷index: ours"]
print("| " + " | ".join(header) + " |")
print("|" + "|".join("---" for _ in header) + "|")
for distribution, points in order:
    def time(kind, library, scale):
        value = seconds.get((kind, library, distribution, points))
        return None if value is None else value * scale
    query = [time("query", library, 1e6) for library in ("ours", "nanoflann", "boost", "brute")]
    build = [time("build", library, 1.0) for library in ("ours", "nanoflann", "boost")]
    check = counters.get((distribution, points))
    row = [distribution, f"{points:.0e}".replace("+0", "")]
    row += [number(value) for value in query] + [ratio(query[0], query[1])]
    row += [number(value) for value in build] + [ratio(build[0], build[1])]
    row += [counted(check, name) for name in ("wrong", "boostWrong", "nanoflannNotNearest")]
    memory = [counters.get(("memory", library, distribution, points)) for library in ("ours", "nanoflann")]
    held = [run["bytesPerPoint"] if run else None for run in memory]
    row += [number(value) for value in held] + [ratio(held[0], held[1])]
    row += [ratio(memory[0]["peakBytesPerPoint"], held[0]) if memory[0] else "-"]
    print("| " + " | ".join(row) + " |")
EOF
exit "$status"
