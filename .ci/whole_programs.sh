#!/usr/bin/env bash
# Runs every test program of a build once, whole, in one process each (as a developer runs
# build/tests/test_server by hand), beside CTest's one process per test: a test that leaves state
# behind for a later one fails here. The environment is CTest's (SDL's dummy drivers, the build
# directory as the working directory); an X server is started when there is none.
# Usage: .ci/whole_programs.sh BUILD_DIR JOBS
set -uo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-4}
if [ -z "${DISPLAY:-}" ] && [ -z "${MORVEK_WHOLE_IN_X:-}" ]; then
    exec env MORVEK_WHOLE_IN_X=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
logs=$build/whole
rm -rf "$logs"
mkdir -p "$logs"
programs=()
for t in "$build"/tests/test_*; do
    [ -f "$t" ] && [ -x "$t" ] && programs+=("$t")
done
run_one() {
    local program=$1 logs=$2 name=${1##*/}
    local status=0
    (cd "$(dirname "$(dirname "$program")")" &&
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$program" --gtest_brief=1 >"$logs/$name.log" 2>&1) || status=$?
    echo "$status" >"$logs/$name.status"
}
export -f run_one
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"
failed=()
for t in "${programs[@]}"; do
    name=${t##*/}
    status=$(cat "$logs/$name.status" 2>/dev/null || echo missing)
    if [ "$status" = 0 ]; then
        echo "--- $name: $(grep -h -E '^\[  PASSED  \]' "$logs/$name.log" | tail -n 1)"
    else
        failed+=("$name")
        echo "!!! $name run whole failed (status $status); log: $logs/$name.log"
        grep -h -E '^\[  FAILED  \]|ERROR: AddressSanitizer|runtime error:|Segmentation|Aborted' "$logs/$name.log" | head -n 20
        tail -n 20 "$logs/$name.log"
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "=== run whole failed: ${failed[*]}"
    exit 1
fi
