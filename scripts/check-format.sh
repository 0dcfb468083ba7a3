#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says,
# with Debian 12's clang-format 14 (other versions break some lines
# differently). Names each file that is not; `--fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  formatter=clang-format
  command -v "$formatter" >/dev/null ||
    { echo "check-format.sh: clang-format is missing (bash scripts/install-dependencies.sh --test)" >&2; exit 1; }
  echo "check-format.sh: no clang-format-14, using $($formatter --version)"
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./node_modules -prune -o -path './build*' -prune -o \
    \( -name '*.h' -o -name '*.cpp' \) -type f -print | sort)
fi

if [[ "${1:-}" == "--fix" ]]; then
  "$formatter" -i "${files[@]}"
  echo "formatted ${#files[@]} files"
  exit 0
fi

# One formatter per file, as many at a time as there are cores: a file's own
# status names it, and the check takes seconds rather than a minute.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -n 8 -P "$(nproc)" \
  bash -c 'for file; do "$0" --dry-run --Werror "$file" >/dev/null 2>&1 || echo "$file"; done' \
  "$formatter" | sort)
if (( ${#unformatted[@]} )); then
  echo "Not formatted as .clang-format says (bash scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
