#!/usr/bin/env bash
# Builds quorvel and runs every test: once as a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer; then checks the Debian
# package and runs the keyboard fuzzer for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One build folder's tests; their counts are kept for the summary.
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" | tee -a "$log"
}

cmake -S . -B build -DQUORVEL_TESTS=ON
cmake --build build -j "$jobs"
run_tests build

cmake -S . -B build-sanitize -DQUORVEL_TESTS=ON -DQUORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j "$jobs"
run_tests build-sanitize

# The Debian package: its declared dependencies and the files it holds.
bash scripts/check-package.sh build-deb

# The keyboard fuzzer, for a minute, from the committed corpus.
bash tests/fuzz/run.sh 60

awk '/tests passed, 0 tests failed out of/ { total += $NF }
     END { print "tests: " total " passed, 0 failed" }' "$log"
