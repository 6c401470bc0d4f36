#!/usr/bin/env bash
# The application's main job on a fresh machine: installs what is missing, builds the application
# and the content service (preset demo), makes the demo course, serves it on a free loopback port
# and starts the application pointed at it with its console. The service stops when the
# application ends.
#   scripts/run.sh                 the console, interactive
#   scripts/run.sh --script FILE   the console's commands from FILE
#   DEMO_KEY=...                   the key the service expects (default: the build's demo key)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" >&2

build=build/demo
course=$build/course
scripts/make-demo-course.sh "$course" 1000

key=${DEMO_KEY:-$(sed -n 's/^LUMATRA_API_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")}
log=$(mktemp)
LUMATRA_CONTENT_KEY=$key "$build/tools/content/lumatra-content" --course "$course" >"$log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null; rm -f "$log"' EXIT

base=""
for _ in $(seq 100); do
    base=$(head -n 1 "$log")
    if [[ $base == http://* ]]; then break; fi
    if ! kill -0 "$service" 2>/dev/null; then cat "$log" >&2; exit 1; fi
    sleep 0.05
done
[[ $base == http://* ]] || { echo "the content service did not start" >&2; exit 1; }
echo "content service: $base (course: $course)" >&2

# The application's files for this run live under build/demo/container unless told otherwise.
export LUMATRA_CONTAINER=${LUMATRA_CONTAINER:-$PWD/$build/container}
LUMATRA_API_BASE_URL=$base "$build/Lumatra/App/lumatra" --console "$@"
