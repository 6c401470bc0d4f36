#!/usr/bin/env bash
# The lint gate: fails on an include that breaks the layer rule, any clang-format difference
# or any clang-tidy finding.
#   scripts/lint.sh                 every tracked file
#   scripts/lint.sh PATH...         only tracked files under these paths (e.g. Platform/Dispatch)
#   LINT_BUILD_DIR=...              build directory with compile_commands.json
#                                   (default build/lint, configured here when missing)
#   LINT_JOBS=N                     clang-tidy processes at once (default: nproc)
#   LINT_FORMAT=0 / LINT_TIDY=0     skip the formatting or the clang-tidy step
#   LINT_TIDY=changed               clang-tidy only the files the change touched: those that differ
#                                   from LINT_SINCE (a revision), by default from the main that the
#                                   newest merge on this line of history took in
#
# The layer rule (scripts/check-layers.sh) is checked first, always, on the whole tree.
# clang-format covers every tracked *.h / *.cpp; clang-tidy every tracked *.cpp of Platform/,
# Tavrik/, Lumatra/, tests/ and bench/ that the build knows (headers are checked through the
# files that include them, as .clang-tidy's HeaderFilterRegex says).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LINT_BUILD_DIR:-build/lint}
jobs=${LINT_JOBS:-$(nproc)}
paths=("$@")
if ((${#paths[@]} == 0)); then paths=(.); fi

failed=0

echo "== layers"
scripts/check-layers.sh || failed=1

if [[ ${LINT_FORMAT:-1} != 0 ]]; then
    mapfile -t sources < <(git ls-files -- "${paths[@]}" | grep -E '\.(h|cpp)$' || true)
    if ((${#sources[@]})); then
        echo "== clang-format (${#sources[@]} files)"
        if ! printf '%s\0' "${sources[@]}" |
            xargs -0 -n 32 -P "$jobs" clang-format --dry-run --Werror; then
            echo "clang-format: run clang-format -i on the files above" >&2
            failed=1
        fi
    fi
fi

if [[ ${LINT_TIDY:-1} != 0 ]]; then
    # Our own build directory is configured afresh each time, so that the compile database
    # knows every current file and include path; one given by the caller is used as it is.
    if [[ -z ${LINT_BUILD_DIR:-} || ! -f $build/compile_commands.json ]]; then
        echo "== configuring $build"
        # The debug preset's settings, with the benchmarks so that they are checked too.
        # clang cannot read GCC's precompiled headers.
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMATRA_WERROR=ON \
            -DLUMATRA_BUILD_TESTS=ON -DLUMATRA_BUILD_BENCH=ON \
            -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
    fi
    database=$build/compile_commands.json
    top=$(pwd)
    candidates() { git ls-files -- "${paths[@]}"; }
    if [[ ${LINT_TIDY:-1} == changed ]]; then
        # Branches merge main before they land, so the newest merge on the first-parent line
        # took in the main the change was made against; what differs from it is the change.
        # A header counts through the unit of the same name beside it.
        since=${LINT_SINCE:-}
        if [[ -z $since ]]; then
            merge=$(git rev-list --first-parent --merges -n 1 HEAD)
            since=${merge:+$merge^2}
            since=${since:-HEAD~1}
        fi
        if ! git rev-parse -q --verify "$since^{commit}" >/dev/null; then
            echo "lint: no revision $since to compare with; give LINT_SINCE" >&2
            exit 1
        fi
        echo "== changes since $(git rev-parse --short "$since")"
        candidates() {
            git diff --name-only --diff-filter=ACMR "$since" HEAD -- "${paths[@]}" |
                sed -E 's/\.h$/.cpp/' | sort -u | while read -r file; do
                    if [[ -f $file ]]; then echo "$file"; fi
                done
        }
    fi
    # Only files the build compiles (the fuzzer, for one, is built by scripts/fuzz.sh alone).
    mapfile -t units < <(candidates |
        grep -E '^(Platform|Tavrik|Lumatra|tests|bench)/.*\.cpp$' |
        while read -r file; do
            if grep -qF "\"file\": \"$top/$file\"" "$database"; then echo "$file"; fi
        done)
    if ((${#units[@]})); then
        echo "== clang-tidy (${#units[@]} files, $jobs at a time)"
        report=$(mktemp -d)
        trap 'rm -rf "$report"' EXIT
        # One output file per unit, printed whole when the unit has findings, so parallel runs
        # don't interleave. GCC-only warning flags in the database are not findings.
        tidy_one() {
            local out
            out="$2/$(echo "$3" | tr / _).txt"
            if ! clang-tidy -p "$1" --quiet --extra-arg=-Wno-unknown-warning-option "$3" \
                >"$out" 2>&1; then
                grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$out" || true
                return 1
            fi
        }
        export -f tidy_one
        if ! printf '%s\0' "${units[@]}" |
            xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$@"' _ "$build" "$report"; then
            echo "clang-tidy: findings above" >&2
            failed=1
        fi
    fi
fi

exit "$failed"
