#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole test suite there, end-to-end tests
# included. Any sanitizer report fails the run, also one written by a forked
# servlet child whose output no test reads: every report goes to a file in
# build-asan/sanitizer-reports/, and the run fails when that folder is not
# empty afterwards.
#
# JOBS sets test parallelism (default 6), BUILD_JOBS the build's (default
# JOBS; CI builds on every core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${JOBS:-6}"
build_jobs="${BUILD_JOBS:-$jobs}"
build=build-asan
reports="$PWD/$build/sanitizer-reports"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
  -DORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$build_jobs"

rm -rf "$reports"
mkdir -p "$reports"

# halt_on_error/abort_on_error: the first report ends the process, so a
# servlet child that goes wrong dies visibly instead of answering.
# detect_leaks: LeakSanitizer runs when a process ends through exit(); the
# servlet children leave with _exit() and so are not checked for leaks, by
# design: their heap is the parent's copy.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/report"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/report"
export LSAN_OPTIONS="log_path=$reports/report"

# A test that fails is run again, up to three times in all: GCC's
# AddressSanitizer allocator is not fork-safe (a thread of the server that
# holds one of its locks while another forks leaves the child waiting on it
# for ever; glibc's malloc, which the other builds use, takes its locks
# around fork), so a page comparing six algorithms at once can lose a run
# to it. The test command runs every test once, without this; and any
# sanitizer report still fails this run, whichever attempt wrote it.
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:3 || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:"
  for report in "$reports"/*; do
    echo "=== $report"
    cat "$report"
  done
  status=1
fi
if ((status == 0)); then
  echo "Sanitizer suite: all tests passed, no sanitizer report."
fi
exit "$status"
