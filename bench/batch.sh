#!/usr/bin/env bash
# Two batches, each converted with `pelko-converter-cli convert --jobs 2` and, as the
# baseline, by running the very ffmpeg command lines the program plans (taken from its
# --dry-run --json output) through `xargs -P 2`:
#   songs: 8 generated three-minute WAV files to MP3;
#   clips: 16 generated twenty-second H.264/AAC videos to MP4 (H.264, balanced).
# Prints the ratio of the wall-clock times (ours / baseline) of each. Each side runs
# twice, in alternating order, on fresh outputs; the best time of each counts.
# Targets: songs at most 1.03, clips at most 1.15.
#
#   bench/batch.sh           uses build/src/cli/pelko-converter-cli
#   PELKO_CLI=path bench/batch.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup batch.sh ffmpeg python3

# plan NAME SOURCES CONVERT-OPTION...: the planned argument lists of the batch,
# NUL-separated into $work/NAME.args with the output moved into $work/NAME.base;
# prints how many arguments each list has.
plan() {
    local name=$1 sources=$2
    shift 2
    mkdir -p "$work/$name.base"
    "$cli" convert "$@" --dry-run --json "$sources" >"$work/$name.plan"
    python3 - "$work/$name.plan" "$work/$name.base" "$work/$name.args" <<'PY'
import json, os, sys
plan, base, out = sys.argv[1:]
lengths = set()
jobs = 0
with open(plan) as lines, open(out, "wb") as stream:
    for line in lines:
        event = json.loads(line)
        if event.get("event") != "plan":
            continue
        arguments = list(event["arguments"])
        arguments[-1] = os.path.join(base, os.path.basename(event["output"]))
        lengths.add(len(arguments))
        jobs += 1
        for argument in arguments:
            stream.write(argument.encode() + b"\0")
if jobs == 0 or len(lengths) != 1:
    sys.exit(f"expected plans of one length, got {jobs} plans of lengths {sorted(lengths)}")
print(lengths.pop())
PY
}

# compare NAME SOURCES COUNT CONVERT-OPTION...: times both sides and prints the ratio.
compare() {
    local name=$1 sources=$2 count=$3
    shift 3
    local options=(--jobs 2 "$@")
    local per_job base=$work/$name.base
    find "$sources" -type f >"$work/$name.sources"
    per_job=$(plan "$name" "$sources" "${options[@]}")

    # Outputs of the previous run are removed first so the program never names around
    # them and both sides always write the same files.
    clean() {
        comm -13 <(sort "$work/$name.sources") <(find "$sources" -type f | sort) |
            while IFS= read -r made; do rm -f "$made"; done
        rm -f "$base"/*
    }
    run_ours() { "$cli" convert "${options[@]}" "$sources" >/dev/null; }
    # xargs gives each ffmpeg /dev/null as input; the -progress lines are discarded.
    run_baseline() { xargs -0 -P 2 -n "$per_job" ffmpeg <"$work/$name.args" >/dev/null; }
    # time_it FOLDER COMMAND: the nanoseconds COMMAND took, after checking that it wrote
    # every output into FOLDER.
    time_it() {
        local folder=$1 start elapsed made
        shift
        clean
        start=$(now)
        "$@"
        elapsed=$(($(now) - start))
        made=$(comm -13 <(sort "$work/$name.sources") <(find "$folder" -type f | sort) | wc -l)
        if ((made != count)); then
            echo "batch.sh: $1 wrote $made of $count outputs for $name" >&2
            exit 1
        fi
        echo "$elapsed"
    }

    local ours1 ours2 base1 base2
    ours1=$(time_it "$sources" run_ours)
    base1=$(time_it "$base" run_baseline)
    base2=$(time_it "$base" run_baseline)
    ours2=$(time_it "$sources" run_ours)
    awk -v name="$name" -v o1="$ours1" -v o2="$ours2" -v b1="$base1" -v b2="$base2" \
        -v ours="$(min "$ours1" "$ours2")" -v base="$(min "$base1" "$base2")" 'BEGIN {
        printf "%s: pelko-converter-cli convert %6.2f s, %6.2f s; xargs -P 2 ffmpeg %6.2f s, %6.2f s\n", \
            name, o1 / 1e9, o2 / 1e9, b1 / 1e9, b2 / 1e9
        printf "%s ratio: %.3f (ours %.1f s, baseline %.1f s)\n", name, ours / base, ours / 1e9, base / 1e9
    }'
}

mkdir -p "$work/songs" "$work/clips"
for ((i = 0; i < 8; i++)); do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((220 + 37 * i)):duration=180" \
        -ac 2 "$work/songs/song$i.wav"
done
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=20 \
    -f lavfi -i sine=duration=20 -c:v libx264 -preset veryfast -c:a aac -shortest \
    "$work/clip.mp4"
for ((i = 0; i < 16; i++)); do
    cp "$work/clip.mp4" "$work/clips/clip$i.mp4"
done
echo "sources: 8 WAV files of 180 s, 16 videos of 20 s (640×360)"

compare songs "$work/songs" 8 --mode audioToAudio --audio-codec mp3
compare clips "$work/clips" 16 --mode videoToVideo --video-format mp4H264 \
    --video-quality balanced
