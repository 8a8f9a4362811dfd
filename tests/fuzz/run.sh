#!/usr/bin/env bash
# Builds the keyboard fuzzer with clang and runs it from the committed
# corpus for a bounded time (seconds, default 60). A second argument names
# another fuzzer: csv_fuzz runs from tests/fuzz/csv_corpus. Exits non-zero when it
# finds a crash, a hang or a broken check; the input is then left in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
fuzzer=${2:-keyboard_fuzz}
corpus=tests/fuzz/corpus
[ "$fuzzer" = keyboard_fuzz ] || corpus=tests/fuzz/${fuzzer%_fuzz}_corpus

cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_WERROR="${QUORVEL_WERROR:-OFF}"
cmake --build build-fuzz -j "$(nproc)"

# New inputs go to a scratch folder: the committed corpus stays as it is.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p build-fuzz/artifacts
build-fuzz/"$fuzzer" -max_total_time="$seconds" -timeout=20 -max_len=4096 \
  -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 "$scratch" "$corpus"
