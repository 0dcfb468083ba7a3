#!/usr/bin/env bash
# Builds and runs the contraction hierarchy benchmark on generated road-like
# networks: preprocessing time and CPU, shortcuts, median query time cold and
# warm, settled nodes and memory, one table row per size and metric.
#
#   scripts/bench-ch.sh [--baseline=<commit>] [--rounds=N] [--threads=N]
#                       [--length-up-to=N] [map.osm.pbf ...] [nodes ...]
#
# Default: every core; Monaco and generated networks of 1e5, 1e6 and 1e7
# nodes, the length metric on Monaco and up to 1e5 nodes. --baseline builds
# the library of that commit (in a worktree under the build folder) with
# this benchmark's source, and runs the two one after the other, N rounds
# (default 3), so that both sides are measured the same way in one run;
# each row then starts with the side, and the medians of the rounds follow.
# Building progress goes to standard error; BENCH_CH_SKIP_INSTALL=1 skips
# the package set-up where everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=""
rounds=3
arguments=()
for argument in "$@"; do
  case "$argument" in
    --baseline=*) baseline="${argument#--baseline=}" ;;
    --rounds=*) rounds="${argument#--rounds=}" ;;
    *) arguments+=("$argument") ;;
  esac
done

if [[ "${BENCH_CH_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-dependencies.sh --bench
fi

build=build-bench-ch
configure() {
  cmake -S "$1" -B "$2" -DORVANE_BUILD_BENCH=ON -DORVANE_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target contraction_hierarchy_benchmark -j"$(nproc)" >&2
}
configure . "$build"
new="$build/bench/routing/contraction_hierarchy_benchmark"

if ((${#arguments[@]} == 0)); then
  arguments=(data/monaco.osm.pbf 100000 1000000 10000000)
fi
# Maps given by a relative path are read from the baseline's folder too.
for i in "${!arguments[@]}"; do
  [[ -e "${arguments[$i]}" ]] && arguments[$i]="$(realpath "${arguments[$i]}")"
done

echo "Commit $(git rev-parse --short HEAD), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run."
if [[ -z "$baseline" ]]; then
  "$new" "${arguments[@]}"
  echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
  exit 0
fi

old_tree="$PWD/$build/baseline-$baseline"
if [[ ! -d "$old_tree" ]]; then
  git worktree add --detach "$old_tree" "$baseline" >&2
fi
cp bench/routing/ContractionHierarchyBenchmark.cpp "$old_tree/bench/routing/"
configure "$old_tree" "$old_tree/build"
old="$old_tree/build/bench/routing/contraction_hierarchy_benchmark"
label_old="before $(git -C "$old_tree" rev-parse --short HEAD)"
label_new="after $(git rev-parse --short HEAD)"

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
header=""
for ((round = 1; round <= rounds; ++round)); do
  # Alternate which side goes first, so that neither always meets the
  # machine's load of the same moment.
  if ((round % 2)); then order=(old new); else order=(new old); fi
  for side in "${order[@]}"; do
    if [[ "$side" == old ]]; then binary="$old"; label="$label_old"; else binary="$new"; label="$label_new"; fi
    output="$("$binary" "${arguments[@]}")"
    [[ -n "$header" ]] || header="$(head -2 <<<"$output" | sed '1s/^/| side /; 2s/^/|---/')"
    tail -n +3 <<<"$output" | sed "s/^/| $label (round $round) /" | tee -a "$results"
  done
done
echo
echo "Medians of $rounds rounds:"
echo "$header"
# Fields: 2 side and round, 3 graph, 4 nodes, 5 arcs, 6 metric, then numbers.
awk -F' *[|] *' '
  {
    side = $2; sub(/ \(round [0-9]+\)$/, "", side)
    key = side "|" $3 "|" $4 "|" $5 "|" $6
    if (!(key in count)) order[++keys] = key
    n = ++count[key]
    for (f = 7; f < NF; ++f) value[key, f, n] = $f + 0
    fields[key] = NF
  }
  function median(key, f,    n, i, j, t, v) {
    n = count[key]
    for (i = 1; i <= n; ++i) v[i] = value[key, f, i]
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((n + 1) / 2)]
  }
  END {
    for (k = 1; k <= keys; ++k) {
      key = order[k]; split(key, part, "|")
      line = "| " part[1] " | " part[2] " | " part[3] " | " part[4] " | " part[5] " |"
      for (f = 7; f < fields[key]; ++f) line = line " " median(key, f) " |"
      print line
    }
  }' "$results"
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) after the run."
