#!/usr/bin/env bash
# The queue pane in the real window, off screen, with 10,000 queued files whose facts
# are made up instead of probed: the time until the rows are drawn, resident memory, the
# frame times and the main thread's longest stall while eight jobs report progress at
# the engine's throttle, and the time of "Clear" until the empty drop zone is drawn.
# Targets: at most 150 MB resident, frames under 16 ms, show and clear under 1 s.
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
