#!/usr/bin/env bash
# The queue pane in the real window, off screen, with 10,000 queued videos (links to one
# small H.264/AAC clip, each read as a file of its own): the time until the rows are
# drawn and until every row has its facts and its picture, resident memory, the frame
# times and the main thread's longest stall while the files are read and while eight
# jobs report progress at the engine's throttle, the time that Convert takes to plan the
# batch, and the time of "Clear" until the empty drop zone is drawn.
# Targets: facts and pictures of every row within 60 s on a 2-core machine, at most
# 250 MB resident, frames under 16 ms, show and clear under 1 s.
#
#   bench/queue.sh [file count]      builds pelko-queue-bench in $PELKO_BUILD (or build/)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v ffmpeg >/dev/null || { echo "queue.sh: ffmpeg not found" >&2; exit 2; }
bench_driver queue.sh pelko-queue-bench
bench_work queue.sh
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=5 \
    -f lavfi -i sine=duration=5 -c:v libx264 -c:a aac -shortest "$work/clip.mp4"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    "$driver" "${1:-10000}" "$work/clip.mp4"
