#!/usr/bin/env bash
# Runs the serving guide's program (docs/snippets/Serving.cpp) on a free
# loopback port: 503 with Retry-After until its data is there, then every
# run in slot 0 or 1 with the count of its slot's runs, and a key stops it.
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "serving-test.sh: $1" >&2; cat "$work/console" >&2 || true; exit 1; }

# The console reads keys from a pipe that stays open until a key is written.
mkfifo "$work/keys"
exec 3<>"$work/keys"
port=
for attempt in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  "$program" -d "$work" -p "$candidate" <&3 >"$work/console" 2>&1 &
  pid=$!
  for wait in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    grep -q "Could not start" "$work/console" && break
    if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$candidate/bounding_box"; then
      port=$candidate
      break 2
    fi
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  wait "$pid" || true
  pid=
done
[[ -n "$port" ]] || fail "the program did not start"

query="http://127.0.0.1:$port/slotRuns?SourceLat=48.5&SourceLon=9.1&TargetLat=48.6&TargetLon=9.2"
answered=
for wait in $(seq 1 100); do
  curl -s -i --max-time 5 "$query" | tr -d '\r' >"$work/got"
  if head -1 "$work/got" | grep -q '^HTTP/1.1 200 '; then
    sed -i '1,/^$/d' "$work/got" # the body alone
    answered=yes
    break
  fi
  head -1 "$work/got" | grep -q '^HTTP/1.1 503 ' || fail "neither 200 nor 503: $(head -1 "$work/got")"
  grep -q '^Retry-After: 1$' "$work/got" || fail "a 503 without Retry-After"
  grep -q 'The table is being made; try again in a moment.' "$work/got" || fail "a 503 without its reason"
  sleep 0.05
done
[[ -n "$answered" ]] || fail "no answer but 503 in 5 s"

# Each answer counts one more run of its slot (0 or 1) than the last answer
# from that slot: the count lives in the shared page, from child to child.
declare -A runs=([0]=0 [1]=0)
for run in 1 2 3 4 5; do
  [[ $run -eq 1 ]] || curl -s --max-time 5 "$query" >"$work/got"
  slot=$(grep -o '"Slot":"[^"]*"' "$work/got" | cut -d'"' -f4)
  count=$(grep -o '"Runs of the slot":"[^"]*"' "$work/got" | cut -d'"' -f4)
  [[ "$slot" == 0 || "$slot" == 1 ]] || fail "run $run in slot '$slot': $(cat "$work/got")"
  [[ "$count" == $((runs[$slot] + 1)) ]] || fail "run $run: slot $slot counts '$count' after ${runs[$slot]}"
  runs[$slot]=$count
done

printf 'q' >&3
for wait in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "it did not stop on a key"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "it ended with status $status"
echo "serving snippet: 503 until ready, then runs counted per slot: ${runs[0]} in slot 0, ${runs[1]} in slot 1"
