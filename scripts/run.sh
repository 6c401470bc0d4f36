#!/usr/bin/env bash
# The application's main job on a fresh machine: installs what is missing, builds the application
# and the content service (preset demo), makes the demo course, serves it on a loopback port and
# starts the application pointed at it with its console. The service stops when the application
# ends. Nothing before the console reads standard input: commands piped in all reach it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'EOF'
usage: scripts/run.sh [--headless] [--script FILE] [other options of lumatra]
Builds the application (preset demo), makes and serves the demo course, and runs the application
with its console: interactive at a terminal (type help), else the commands on standard input.
With a display the application's window opens beside the console.
  --headless        no window, even with a display
  --script FILE     the console's commands from FILE; the first error ends the run (status 1)
  --window, --scale S, --log FILE   handed on to the application (lumatra --help)
  --help            this text
Settings (environment):
  DEMO_KEY=KEY            the key the content service expects (default: the build's demo key)
  DEMO_SECONDS=N          the length of each demo chapter when the course is made (default 4)
  LUMATRA_CONTAINER=DIR   the application's files (default build/demo/container, one session
                          at a time)
  RUN_BUILD_DIR=DIR       use the programs already built in DIR: nothing is installed or built
The application's printed lines go to $XDG_STATE_HOME/<bundle identifier>/output.log (default
~/.local/state/org.lumatra.app/output.log); the console command `log` shows the last ones.
EOF
}

headless=0
for arg in "$@"; do
    case "$arg" in
        -h | --help) usage; exit 0 ;;
        --headless) headless=1 ;;
    esac
done

say() { echo "run.sh: $*" >&2; }

demo=build/demo
mkdir -p "$demo"
build=${RUN_BUILD_DIR:-$demo}

# The demo's container holds one session's downloads and settings: a second session beside it
# is refused rather than sharing it. A container given by LUMATRA_CONTAINER is the caller's.
if [[ -z ${LUMATRA_CONTAINER:-} ]]; then
    export LUMATRA_CONTAINER=$PWD/$demo/container
    exec 9>"$demo/container.lock"
    if ! flock -n 9; then
        say "another session is using $demo/container; end it first, or give this one a" \
            "container of its own: LUMATRA_CONTAINER=/some/folder scripts/run.sh"
        exit 1
    fi
fi

# One session at a time builds and makes the course; a second one waits for it.
exec 8>"$demo/build.lock"
if ! flock -n 8; then
    say "another session is building in $demo; waiting for it"
    flock 8
fi
if [[ -z ${RUN_BUILD_DIR:-} ]]; then
    say "checking the packages the build needs (scripts/setup.sh)"
    scripts/setup.sh </dev/null >&2
    if [[ ! -f $demo/CMakeCache.txt ]]; then
        say "building the application for the first time (a few minutes; see the README)"
    else
        say "building the application"
    fi
    cmake --preset demo </dev/null >/dev/null
    cmake --build --preset demo -j "$(nproc)" </dev/null >&2
fi
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
course=$demo/course
scripts/make-demo-course.sh "$course" "$(setting LUMATRA_COLLECTION_ID_LUMATRA)" </dev/null
exec 8>&-

key=${DEMO_KEY:-$(setting LUMATRA_API_KEY)}
log=$(mktemp)
service=""
# Also after Ctrl-C: the service may have ended on the terminal's interrupt already.
stop() {
    if [[ -n $service ]]; then
        kill "$service" 2>/dev/null || true
        wait "$service" 2>/dev/null || true
    fi
    rm -f "$log"
}
trap stop EXIT
# The port of the last session when it is free, so addresses recorded then (thumbnails of
# downloads) still lead to the service.
LUMATRA_CONTENT_KEY=$key "$build/tools/content/lumatra-content" --course "$course" \
    --port-file "$demo/service-port" </dev/null >"$log" 2>&1 &
service=$!

base=""
for _ in $(seq 200); do
    base=$(head -n 1 "$log")
    if [[ $base == http://* ]]; then break; fi
    if ! kill -0 "$service" 2>/dev/null; then cat "$log" >&2; exit 1; fi
    sleep 0.05
done
[[ $base == http://* ]] || { say "the content service did not start"; exit 1; }
say "content service: $base (course: $course)"

window=()
if ((!headless)) && [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    window=(--window)
fi
status=0
LUMATRA_API_BASE_URL=$base "$build/Lumatra/App/lumatra" --console "${window[@]}" "$@" || status=$?
exit "$status"
