#!/usr/bin/env bash
# Builds and runs the graph file benchmark on generated road networks of
# 1e6 and 1e7 nodes (made once, kept in build-bench-graphfile/data), then
# prints the medians as one table.
#
#   scripts/bench-graphfile.sh [--sizes=1000000,...] [benchmark arguments]
#
# BENCH_GRAPHFILE_SKIP_INSTALL=1 skips the package set-up; BENCH_REPETITIONS
# sets the number of interleaved rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${BENCH_GRAPHFILE_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-graphfile
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target graph_file_benchmark -j"$(nproc)"

results="$build/graph-file-benchmark.json"
"$build/bench/graph/graph_file_benchmark" --data="$build/data" \
  --benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json "$@"

python3 - "$results" <<'PYTHON'
import json
import re
import sys

with open(sys.argv[1]) as file:
    runs = json.load(file)["benchmarks"]

to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
times = {}
memory = {}
for run in runs:
    # Each benchmark is represented by the median of its rounds.
    if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
        continue
    if run.get("run_type") != "aggregate" and run.get("repetitions", 1) > 1:
        continue
    name = re.sub(r"/(iterations:\d+|real_time|repeats:\d+)", "", run["run_name"])
    *kind, nodes = name.split("/")
    kind = "/".join(kind)
    if kind == "memory":
        memory[int(nodes)] = run
    else:
        times[(kind, int(nodes))] = run["real_time"] * to_ms[run["time_unit"]]


def ms(kind, nodes):
    value = times.get((kind, nodes))
    return "-" if value is None else (f"{value:.3f}" if value < 1 else f"{value:.1f}")


header = ["nodes", "arcs", "ready ms: warm", "cold", "positions copy ms: warm", "cold",
          "full check ms: warm", "cold", "write ms", "file MB", "bytes per arc",
          "bytes per node (+16 positions)", "bytes ÷ goal", "private MB at load"]
print("| " + " | ".join(header) + " |")
print("|" + "|".join("---" for _ in header) + "|")
for nodes in sorted({key[1] for key in times} | set(memory)):
    m = memory.get(nodes, {})
    row = [f"{m.get('nodes', nodes):.0f}", f"{m.get('arcs', 0):.0f}"]
    row += [ms(kind, nodes) for kind in ("ready/warm", "ready/cold", "positions/warm",
                                        "positions/cold", "verify/warm", "verify/cold", "write")]
    if m:
        row += [f"{m['fileBytes'] / 1e6:.1f}", f"{m['arcBytesPerArc']:.1f}",
                f"{m['nodeBytesPerNode']:.1f}", f"{m['graphBytes'] / m['goalBytes']:.2f}",
                f"{m['privateBytesAtLoad'] / 1e6:.1f}"]
    else:
        row += ["-"] * 5
    print("| " + " | ".join(row) + " |")
PYTHON
