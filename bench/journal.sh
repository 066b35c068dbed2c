#!/usr/bin/env bash
# The session's journal against none (see journal_bench.cpp): the main thread's longest gap
# while 10,000 files are dropped and while the files of one of their twelve folders
# convert, the journal's writes meanwhile, and what one write costs on its own thread.
# Targets: the longest gaps within a frame (16 ms) of those without a journal, at most four
# writes a second, whatever the number of files and progress reports.
#
#   bench/journal.sh [file count]      builds pelko-journal-bench in $PELKO_BUILD (or build/)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_driver journal.sh pelko-journal-bench
bench_work journal.sh
"$driver" "$work" "${1:-10000}"
