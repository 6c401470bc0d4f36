#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the tests.
#   scripts/test.sh            AddressSanitizer + UBSan build, all tests; then the
#                              ThreadSanitizer build with the tests that share state across threads
#   scripts/test.sh PRESET...  only the given presets (debug, asan, tsan, release)
set -euo pipefail
cd "$(dirname "$0")/.."

known=(debug asan tsan release)
for arg in "$@"; do
    case "$arg" in
        -h | --help)
            echo "usage: scripts/test.sh [PRESET...]   presets: ${known[*]} (default: asan tsan)"
            echo "Installs what is missing, then configures, builds and runs the tests of each preset."
            exit 0
            ;;
        debug | asan | tsan | release) ;;
        *)
            echo "test.sh: unknown preset \"$arg\" (presets: ${known[*]}; --help)" >&2
            exit 2
            ;;
    esac
done

scripts/setup.sh

presets=("$@")
if ((${#presets[@]} == 0)); then presets=(asan tsan); fi

jobs=$(nproc)
for preset in "${presets[@]}"; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
