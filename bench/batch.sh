#!/usr/bin/env bash
# Two batches, each converted with `pelko-converter-cli convert --jobs 2` and, as the
# baseline, by running the very ffmpeg command lines the program plans (taken from its
# --dry-run --json output) through `xargs -P 2`:
#   songs: 8 generated three-minute WAV files to MP3;
#   clips: 16 generated twenty-second H.264/AAC videos to MP4 (H.264, balanced).
# Prints the ratio of the wall-clock times (ours / baseline) of each. Each side runs
# five times, in alternating order, on fresh outputs; the best time of each counts. On a
# shared 2-core machine one run of the same command moves by up to 7 %, so two runs a
# side left the ratio to chance.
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

    # ABBA order over the rounds, so a drift of the machine's speed weighs on both sides.
    local round ours=() baseline=()
    for ((round = 0; round < rounds; round++)); do
        if ((round % 2 == 0)); then
            ours+=("$(time_it "$sources" run_ours)")
            baseline+=("$(time_it "$base" run_baseline)")
        else
            baseline+=("$(time_it "$base" run_baseline)")
            ours+=("$(time_it "$sources" run_ours)")
        fi
    done
    python3 - "$name" "${ours[*]}" "${baseline[*]}" <<'PY'
import statistics, sys
name, ours, baseline = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
ours, baseline = [int(t) / 1e9 for t in ours], [int(t) / 1e9 for t in baseline]
print(f"{name}: pelko-converter-cli convert (s):", " ".join(f"{t:.2f}" for t in ours))
print(f"{name}: xargs -P 2 ffmpeg (s):", " ".join(f"{t:.2f}" for t in baseline))
# Each round's pair ran back to back: the median of their ratios shows how steady the
# best-of figure is.
pairs = statistics.median(o / b for o, b in zip(ours, baseline))
print(f"{name} ratio: {min(ours) / min(baseline):.3f} (best of {len(ours)}: ours "
      f"{min(ours):.2f} s, baseline {min(baseline):.2f} s; median of the rounds {pairs:.3f})")
PY
}

rounds=5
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
