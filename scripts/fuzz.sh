#!/usr/bin/env bash
# Builds the answer decoders' fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in a
# build directory of its own and runs it for a bounded time on the committed seeds.
#   scripts/fuzz.sh [SECONDS]         default 60
#   FUZZ_BUILD_DIR=...                default build/fuzz
# New interesting inputs go to a scratch folder; a crashing input is written to the build
# directory as crash-<hash> and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
here=tests/Tavrik/fuzz

# Warnings are the normal builds' business; this build only looks for crashes.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMATRA_SANITIZERS="address;undefined" \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DLUMATRA_WERROR=OFF >/dev/null
cmake --build "$build" --target DecodeFuzzer

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/$here/DecodeFuzzer" -max_total_time="$seconds" -dict="$here/json.dict" \
    -artifact_prefix="$build/" -print_final_stats=1 "$scratch" "$here/corpus"
