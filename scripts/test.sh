#!/usr/bin/env bash
# Builds quorvel and runs every test: once as a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DQUORVEL_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DQUORVEL_TESTS=ON -DQUORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The Debian package: its declared dependencies and the files it holds.
bash scripts/check-package.sh build-deb

# The keyboard fuzzer, for a minute, from the committed corpus.
bash fuzz/run.sh 60
