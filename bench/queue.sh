#!/usr/bin/env bash
# The queue pane's model with 10,000 queued files whose facts are made up instead of
# probed, without drawing them: the time until the rows exist, resident memory, the
# main thread's busy time and longest stall while eight jobs report progress at the
# engine's throttle, and the time of "Clear".
# Targets: at most 150 MB resident, stalls under 16 ms, show and clear under 1 s.
#
#   bench/queue.sh [file count]      builds pelko-queue-bench in $PELKO_BUILD (or build/)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELKO_BUILD:-$root/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "queue.sh: $build is not configured; run ./test.sh first" >&2
    exit 2
fi
# Configured again: a build folder made before the driver existed has no rule for it.
cmake "$build" >&2
cmake --build "$build" --target pelko-queue-bench -j2 >&2
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/pelko-queue-bench" "${1:-10000}"
