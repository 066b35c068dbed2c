#!/usr/bin/env bash
# What a start of the CLI costs, against the CLI built from an earlier revision: 200 runs of
# `pelko-converter-cli --help` (loading the program and its libraries, nothing read) and 50
# of `pelko-converter-cli probe --json` on a tiny video (a start that reads a file, in the
# media reader beside it). Prints the time of a run of each and the ratio of this build's
# to the baseline's (below 1: this one starts faster). Each side runs twice, in alternating
# order, after a warm-up; the best time of each counts.
#
#   bench/start.sh [REV]     REV (default main) built in a temporary folder as the baseline,
#                            against build/src/cli/pelko-converter-cli
#   PELKO_CLI=path PELKO_BASELINE_CLI=path bench/start.sh    two built CLIs, nothing built
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup start.sh ffmpeg git cmake
revision=${1:-main}

baseline=${PELKO_BASELINE_CLI:-}
if [[ -z $baseline ]]; then
    # The revision's tree as it was committed, built with the cache the clones share.
    mkdir -p "$work/baseline"
    git -C "$root" archive "$revision" | tar -x -C "$work/baseline"
    export CCACHE_BASEDIR="$work/baseline" CCACHE_NOHASHDIR=1
    cmake -S "$work/baseline" -B "$work/baseline-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DBUILD_TESTING=OFF >&2
    cmake --build "$work/baseline-build" --target pelko-converter-cli pelko-media-reader >&2
    baseline=$work/baseline-build/src/cli/pelko-converter-cli
    echo "baseline: $revision ($(git -C "$root" rev-parse --short "$revision"))"
fi

ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 \
    "$work/clip.mp4"

helps=200
probes=50
run_help() { # CLI: starts it $helps times
    local i
    for ((i = 0; i < helps; i++)); do
        "$1" --help >/dev/null
    done
}
run_probe() { # CLI: probes the clip $probes times
    local i
    for ((i = 0; i < probes; i++)); do
        "$1" probe --json "$work/clip.mp4" >"$work/facts"
    done
    grep -q '"hasVideo":true' "$work/facts" || {
        echo "start.sh: $1 read no video in the clip" >&2
        exit 1
    }
}

run_help "$cli"
run_help "$baseline"
run_probe "$cli"
run_probe "$baseline"

ours1=$(time_it run_help "$cli")
base1=$(time_it run_help "$baseline")
base2=$(time_it run_help "$baseline")
ours2=$(time_it run_help "$cli")
oursProbe1=$(time_it run_probe "$cli")
baseProbe1=$(time_it run_probe "$baseline")
baseProbe2=$(time_it run_probe "$baseline")
oursProbe2=$(time_it run_probe "$cli")

awk -v o="$(min "$ours1" "$ours2")" -v b="$(min "$base1" "$base2")" \
    -v op="$(min "$oursProbe1" "$oursProbe2")" -v bp="$(min "$baseProbe1" "$baseProbe2")" \
    -v helps="$helps" -v probes="$probes" -v ours="$(ldd "$cli" | wc -l)" \
    -v base="$(ldd "$baseline" | wc -l)" 'BEGIN {
    printf "libraries loaded: %d, baseline %d\n", ours, base
    printf "--help:         %6.2f ms a run, baseline %6.2f ms: %.2fx\n", \
        o / helps / 1e6, b / helps / 1e6, o / b
    printf "probe --json:   %6.2f ms a run, baseline %6.2f ms: %.2fx\n", \
        op / probes / 1e6, bp / probes / 1e6, op / bp
}'
