#!/usr/bin/env bash
# Planning a batch of 12,000 queued files (links to one small file in twelve folders, into
# a custom folder) while the main thread's event loop is watched by a 4 ms timer: first on
# the main thread, as a launch did before planning moved to a thread of its own (the
# baseline), then through AppState::startConversion, the window's road, until the batch
# runs. Prints the planning time and the event loop's longest gap of both, and their ratios
# (startConversion / main thread), both while planning and until the batch runs, which
# takes in the batch's start, where the engine looks up every source and output once more.
# Targets: the longest gap while planning under 16 ms (one frame), the planning time at most
# 1.5 times the baseline's.
#
#   bench/plan.sh [file count]      builds pelko-plan-bench in $PELKO_BUILD (or build/)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_driver plan.sh pelko-plan-bench
bench_work plan.sh
"$driver" "$work" "${1:-12000}"
