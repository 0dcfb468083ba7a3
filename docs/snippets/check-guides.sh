#!/usr/bin/env bash
# Every C++ block of the guides (docs/*.md) is a file of the tree shown
# whole: the line before the block names it, as "<!-- docs/snippets/X.cpp -->",
# and the block is that file byte for byte. Names each block that is not.
set -euo pipefail
cd "$(dirname "$0")/../.."
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT

status=0
for guide in docs/*.md; do
  rm -f "$blocks"/*
  # Block n goes to $blocks/n, the file it names to $blocks/n.name; a block
  # that names none is refused at once.
  awk -v dir="$blocks" -v guide="$guide" '
    inside && /^```$/ { inside = 0; close(dir "/" n); next }
    inside { print > (dir "/" n); next }
    /^```cpp$/ {
      if (previous !~ /^<!-- [^ ]+ -->$/) {
        printf "%s:%d: a C++ block that names no file (<!-- path --> on the line before)\n", guide, NR > "/dev/stderr"
        failed = 1
      }
      name = previous; sub(/^<!-- /, "", name); sub(/ -->$/, "", name)
      n++; inside = 1; printf "" > (dir "/" n)
      print name > (dir "/" n ".name"); close(dir "/" n ".name")
      next
    }
    { previous = $0 }
    END { exit failed }' "$guide" || status=1
  for name in "$blocks"/*.name; do
    [[ -e "$name" ]] || continue
    file=$(cat "$name")
    block=${name%.name}
    if [[ ! -f "$file" ]]; then
      echo "$guide: its block of $file names no file of the tree" >&2
      status=1
    elif ! cmp -s "$block" "$file"; then
      echo "$guide: its block of $file differs from the file:" >&2
      diff "$block" "$file" >&2 || true
      status=1
    fi
  done
done
[[ $status -eq 0 ]] && echo "every C++ block of docs/*.md is its file"
exit $status
