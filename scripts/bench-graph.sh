#!/usr/bin/env bash
# Builds the road graph benchmark and measures importing OpenStreetMap data
# (file to built graph): the shipped Monaco extract and generated networks
# of 1e6 and 1e7 nodes, written as .osm.pbf into a temporary folder that is
# removed at the end. Each file is imported read once and read twice (see
# OSMImportOptions::maxBytesToReadOnce); every measurement is a process of
# its own, so that it reports its own peak memory, and the rounds take the
# measurements in turn, so that the machine's load falls on all alike. The
# table shows medians.
#
#   scripts/bench-graph.sh [rounds]        (default 5)
#
# BENCH_GRAPH_SIZES="1e6 1e7" sets the generated sizes;
# BENCH_GRAPH_SKIP_INSTALL=1 skips the package set-up where everything is
# present. To measure something more, add a subcommand to
# bench/graph/GraphBenchmark.cpp that prints one JSON line with a "measure"
# name and add its command line to `measurements` below.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

if [[ "${BENCH_GRAPH_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-graph
cmake -S . -B "$build" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target graph_benchmark -j6 >/dev/null
program="$build/bench/graph/graph_benchmark"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench-graph.XXXXXX")
trap 'rm -rf "$work"' EXIT

files=(data/monaco.osm.pbf)
for size in ${BENCH_GRAPH_SIZES:-1e6 1e7}; do
  file="$work/synthetic-$size.osm.pbf"
  "$program" generate "$size" "$file" >>"$work/generate.jsonl"
  files+=("$file")
done

measurements=()
for file in "${files[@]}"; do
  measurements+=("import $file 0 1" "import $file 0 2")
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= rounds; ++round)); do
  for measurement in "${measurements[@]}"; do
    # shellcheck disable=SC2086 # a measurement is its words
    "$program" $measurement >>"$work/runs.jsonl"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work" "$rounds" "$load_before" "$load_after" "$(git rev-parse --short HEAD)" <<'PYTHON'
import json
import os
import statistics
import sys

work, rounds, load_before, load_after, commit = sys.argv[1:]


def lines(name):
    with open(os.path.join(work, name)) as file:
        return [json.loads(line) for line in file if line.strip()]


def short(path):
    name = os.path.basename(path)
    return name.replace("synthetic-", "generated ")


print(f"commit {commit}, {os.cpu_count()} cores, {rounds} rounds, "
      f"load average {load_before} before, {load_after} after")
print()
for run in lines("generate.jsonl"):
    print(f"{short(run['file'])}: {run['nodes']} nodes, {run['arcs']} arcs, "
          f"{os.path.getsize(run['file']) if os.path.exists(run['file']) else 0} bytes "
          f"in {run['seconds']:.1f} s")
print()

groups = {}
order = []
for run in lines("runs.jsonl"):
    key = (run["measure"], run["file"], run.get("passes"), run.get("threads"))
    if key not in groups:
        groups[key] = []
        order.append(key)
    groups[key].append(run)


def median(runs, field):
    return statistics.median(run[field] for run in runs)


imports = [key for key in order if key[0] == "import"]
if imports:
    header = ["file", "passes", "nodes in file", "graph nodes", "graph arcs", "read s", "build s",
              "import s", "file nodes/s", "peak MiB"]
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for key in imports:
        runs = groups[key]
        seconds = median(runs, "seconds")
        row = [short(key[1]), str(key[2]), str(runs[0]["fileNodes"]), str(runs[0]["graphNodes"]),
               str(runs[0]["graphArcs"]), f"{median(runs, 'readSeconds'):.3f}",
               f"{median(runs, 'buildSeconds'):.3f}", f"{seconds:.3f}",
               f"{runs[0]['fileNodes'] / seconds / 1e6:.2f} M",
               f"{median(runs, 'peakBytes') / 2**20:.0f}"]
        print("| " + " | ".join(row) + " |")

# Other measures: the median of every number they report.
for key in order:
    if key[0] == "import":
        continue
    runs = groups[key]
    numbers = {field: median(runs, field) for field, value in runs[0].items()
               if isinstance(value, (int, float)) and not isinstance(value, bool)}
    print(f"{key[0]} {short(key[1])}: " +
          ", ".join(f"{field} {value:g}" for field, value in numbers.items()))
PYTHON
