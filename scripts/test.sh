#!/usr/bin/env bash
# Builds quorvel and runs every test three times: a Release build with
# GCC, a build with Clang, and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then checks the Debian package and runs the
# keyboard fuzzer for a minute and the CSV fuzzer for half a minute.
# QUORVEL_WERROR=ON (as CI sets it) makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
werror=${QUORVEL_WERROR:-OFF}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One build folder, configured with the options given, built and tested;
# the test counts are kept for the summary.
build_and_test() {
  local folder=$1
  shift
  cmake -S . -B "$folder" -DQUORVEL_TESTS=ON -DQUORVEL_WERROR="$werror" "$@"
  cmake --build "$folder" -j "$jobs"
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" | tee -a "$log"
}

build_and_test build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
build_and_test build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
build_and_test build-sanitize -DQUORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# The Debian package: its declared dependencies and the files it holds.
bash scripts/check-package.sh build-deb

# The keyboard fuzzer, for a minute, from the committed corpus.
bash tests/fuzz/run.sh 60
# The CSV reader and import, half a minute: no crash, no write when refused.
bash tests/fuzz/run.sh 30 csv_fuzz

awk '/tests passed, 0 tests failed out of/ { total += $NF }
     END { print "tests: " total " passed, 0 failed" }' "$log"
