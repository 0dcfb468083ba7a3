#!/usr/bin/env bash
# Installs what building (and, with --test, testing; with --bench,
# benchmarking) needs on Debian, and only what is missing. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkg-config libcivetweb-dev civetweb libxxhash-dev)
# OpenStreetMap files: libosmium (header-only) and what it reads and
# decompresses with.
packages+=(libosmium2-dev libprotozero-dev zlib1g-dev libbz2-dev libexpat1-dev liblz4-dev)
# Node may come from elsewhere than Debian (and then carries its own npm).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev googletest libbenchmark-dev nlohmann-json3-dev locales chromium curl)
  # The reference shortest-path search is checked against Boost.Graph.
  packages+=(libboost-graph-dev)
  # libFuzzer, clang's sanitizer runtimes and the symbolizer for its reports.
  packages+=(clang libclang-rt-14-dev llvm)
  # The formatter whose output scripts/check-format.sh compares with.
  packages+=(clang-format)
fi
if [[ "${1:-}" == "--bench" ]]; then
  # The indexes and servers the benchmarks compare against, and a load generator.
  packages+=(libbenchmark-dev libnanoflann-dev libboost-dev libboost-graph-dev wrk nginx)
  # The server benchmark's client reads the answers as JSON.
  packages+=(nlohmann-json3-dev)
  # bench-start.sh measures the import against osmium's decoding of the same file.
  packages+=(osmium-tool)
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The JSON output is checked under a German locale as well.
if [[ "${1:-}" == "--test" ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# The sample front-end's map library (and the browser driver for its test);
# benchmarks need neither.
if [[ -f package.json && "${1:-}" != "--bench" ]]; then
  if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi
fi
