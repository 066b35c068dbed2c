#!/usr/bin/env bash
# Reads the facts of 1,000 small generated videos with `pelko-converter-cli convert
# --dry-run --json` (intake, facts read in process, naming; nothing written) and with
# `pelko-converter-cli probe --json`, and, as the baseline, with one ffprobe per file,
# six at a time through `xargs -P 6` (what reading the facts cost before they were read
# in process). Prints how many times faster each is than the baseline (target: at least
# 20), and what a file costs read in the media reader processes against read in the
# program's own process (target: at most twice as much). Each side runs twice, in
# alternating order, after a warm-up; the best time of each counts.
#
#   bench/probe.sh           uses build/src/cli/pelko-converter-cli
#   PELKO_CLI=path bench/probe.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup probe.sh ffmpeg ffprobe
src=$work/src
mkdir -p "$src"

# One tiny clip remuxed into three containers, then copied: encoding 500 clips
# would take longer than the benchmark. Only videos, so intake keeps every file
# (with audio files among them it would skip one kind for the other mode).
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 \
    -f lavfi -i sine=duration=1 -c:v libx264 -c:a aac -shortest "$work/clip.mp4"
ffmpeg -nostdin -v error -i "$work/clip.mp4" -c copy "$work/clip.mkv"
ffmpeg -nostdin -v error -i "$work/clip.mp4" -c copy "$work/clip.mov"
kinds=(mp4 mkv mov)
count=1000
for ((i = 0; i < count; i++)); do
    kind=${kinds[i % ${#kinds[@]}]}
    cp "$work/clip.$kind" "$src/clip$i.$kind"
done
echo "sources: $count videos ($(IFS=/; echo "${kinds[*]}"))"

run_ours() {
    "$cli" convert --dry-run --json "$src" >"$work/plan"
}

run_probe() {
    "$cli" probe --json "$src"/* >"$work/facts"
}

# The same program where no media reader is installed beside it: the libraries read in
# its own process, as they did before reader processes, the figure the readers are held to.
alone=$work/alone/bin
mkdir -p "$alone"
cp "$cli" "$alone/"
run_probe_inside() {
    "$alone/$(basename "$cli")" probe --json "$src"/* >"$work/facts-inside"
}

run_baseline() {
    find "$src" -type f -print0 |
        xargs -0 -P 6 -n 1 ffprobe -v quiet -print_format json -show_format -show_streams \
            >/dev/null
}

# A dry run that plans fewer jobs than files would compare different work.
run_ours
planned=$(grep -c '"event":"plan"' "$work/plan" || true)
if ((planned != count)); then
    echo "probe.sh: the dry run planned $planned of $count files" >&2
    exit 1
fi
run_probe
read=$(grep -c '"hasVideo":true' "$work/facts" || true)
if ((read != count)); then
    echo "probe.sh: probe read a video in $read of $count files" >&2
    exit 1
fi



ours1=$(time_it run_ours)
probe1=$(time_it run_probe)
inside1=$(time_it run_probe_inside)
base1=$(time_it run_baseline)
base2=$(time_it run_baseline)
inside2=$(time_it run_probe_inside)
probe2=$(time_it run_probe)
ours2=$(time_it run_ours)
ours=$(min "$ours1" "$ours2")
probe=$(min "$probe1" "$probe2")
baseline=$(min "$base1" "$base2")
inside=$(min "$inside1" "$inside2")

awk -v o1="$ours1" -v o2="$ours2" -v p1="$probe1" -v p2="$probe2" -v b1="$base1" \
    -v b2="$base2" -v i1="$inside1" -v i2="$inside2" -v ours="$ours" -v probe="$probe" \
    -v base="$baseline" -v inside="$inside" -v count="$count" 'BEGIN {
    printf "pelko-converter-cli convert --dry-run:  %6.2f s, %6.2f s\n", o1 / 1e9, o2 / 1e9
    printf "pelko-converter-cli probe:              %6.2f s, %6.2f s\n", p1 / 1e9, p2 / 1e9
    printf "probe, read in its own process:         %6.2f s, %6.2f s\n", i1 / 1e9, i2 / 1e9
    printf "xargs -P 6 ffprobe:                     %6.2f s, %6.2f s\n", b1 / 1e9, b2 / 1e9
    printf "per file: %.2f ms in reader processes, %.2f ms in its own process: %.2fx (target at most 2x)\n", \
        probe / count / 1e6, inside / count / 1e6, probe / inside
    printf "faster than one ffprobe per file: dry run %.1fx, probe %.1fx (target 20x)\n", \
        base / ours, base / probe
}'
