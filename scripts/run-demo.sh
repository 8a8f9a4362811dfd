#!/usr/bin/env bash
# Builds quorvel (and its tests, where their libraries are installed, so
# that `ctest --test-dir build` runs them after), writes a fresh demo
# equipment file into demo/ and starts the editor there on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build
cmake --build build -j "$(nproc)"
mkdir -p demo
build/make_demo demo/panzequp.eqp
cd demo
exec ../build/quorvel
