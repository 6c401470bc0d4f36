#!/usr/bin/env bash
# Builds the answer decoders' fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in a
# build directory of its own and runs it for a bounded time on the committed seeds.
#   scripts/fuzz.sh [SECONDS]         default 60
#   FUZZ_BUILD_DIR=...                default build/fuzz
# New interesting inputs go to a scratch folder; a crashing input is written to the build
# directory as crash-<hash> and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
    -h | --help)
        echo "usage: scripts/fuzz.sh [SECONDS]   (default 60; FUZZ_BUILD_DIR=DIR, default build/fuzz)"
        echo "Builds the answer decoders' fuzzer with clang and runs it for SECONDS on the seeds."
        exit 0
        ;;
esac
if (($# > 1)) || ! [[ ${1:-60} =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: SECONDS must be a whole number of seconds above 0, not \"$*\" (--help)" >&2
    exit 2
fi
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
here=tests/Tavrik/fuzz

# Warnings are the normal builds' business; this build only looks for crashes.
# The platform's shared libraries and the fuzzer share clang's shared sanitizer runtime (clang
# links no runtime into a shared library, and the libraries leave nothing undefined).
runtime_dir=$(dirname "$(clang -print-file-name=libclang_rt.asan-x86_64.so)")
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMATRA_SANITIZERS="address;undefined" \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DCMAKE_SHARED_LINKER_FLAGS=-shared-libasan \
    -DCMAKE_EXE_LINKER_FLAGS="-shared-libasan -Wl,-rpath,$runtime_dir" \
    -DLUMATRA_WERROR=OFF >/dev/null
cmake --build "$build" --target DecodeFuzzer

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The runtime comes first, before the C++ library that libFuzzer brings.
LD_PRELOAD="$runtime_dir/libclang_rt.asan-x86_64.so" \
    "$build/$here/DecodeFuzzer" -max_total_time="$seconds" -dict="$here/json.dict" \
    -artifact_prefix="$build/" -print_final_stats=1 "$scratch" "$here/corpus"
