#!/usr/bin/env bash
# Converts 24 generated 20-second WAV files to MP3 with
# `pelko-converter-cli convert --jobs 2` and, as the baseline, runs the very ffmpeg
# command lines the program plans (taken from its --dry-run --json output) through
# `xargs -P 2`. Prints the ratio of the wall-clock times (ours / baseline). Each side
# runs twice, in alternating order, on fresh outputs; the best time of each counts.
#
#   bench/batch.sh           uses build/src/cli/pelko-converter-cli
#   PELKO_CLI=path bench/batch.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup batch.sh ffmpeg python3
src=$work/src
base=$work/baseline
mkdir -p "$src" "$base"

count=24
for ((i = 0; i < count; i++)); do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((220 + 37 * i)):duration=20" \
        "$src/tone$i.wav"
done
echo "sources: $count WAV files of 20 s"

convert=(convert --jobs 2 --audio-codec mp3 --mode audioToAudio)

# The baseline runs the planned argument lists unchanged except for the output:
# the program writes a temporary file and renames it, the baseline writes straight
# to a file of the same name in its own folder. All lists have the same length, so
# one NUL-separated stream feeds `xargs -n`.
plan=$work/plan
"$cli" "${convert[@]}" --dry-run --json "$src" >"$plan"
args=$work/args
per_job=$(python3 - "$plan" "$base" "$args" <<'PY'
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
)
jobs=$(grep -c '"event":"plan"' "$plan")
if ((jobs != count)); then
    echo "batch.sh: expected $count planned jobs, got $jobs" >&2
    exit 1
fi


# Outputs of the previous run are removed first so the program never names around
# them and both sides always write the same files.
clean() {
    rm -f "$src"/*.mp3 "$base"/*
}

run_ours() {
    "$cli" "${convert[@]}" "$src" >/dev/null
}

run_baseline() {
    # xargs gives each ffmpeg /dev/null as input; the -progress lines are discarded.
    xargs -0 -P 2 -n "$per_job" ffmpeg <"$args" >/dev/null
}

# time_it FOLDER COMMAND: prints the nanoseconds COMMAND took, after checking that
# it wrote every output into FOLDER.
time_it() {
    local folder=$1 start elapsed made
    shift
    clean
    start=$(now)
    "$@"
    elapsed=$(($(now) - start))
    made=$(find "$folder" -name '*.mp3' | wc -l)
    if ((made != count)); then
        echo "batch.sh: $1 wrote $made of $count outputs" >&2
        exit 1
    fi
    echo "$elapsed"
}


ours1=$(time_it "$src" run_ours)
base1=$(time_it "$base" run_baseline)
base2=$(time_it "$base" run_baseline)
ours2=$(time_it "$src" run_ours)
ours=$(min "$ours1" "$ours2")
baseline=$(min "$base1" "$base2")

awk -v o1="$ours1" -v o2="$ours2" -v b1="$base1" -v b2="$base2" \
    -v ours="$ours" -v base="$baseline" 'BEGIN {
    printf "pelko-converter-cli convert:  %6.2f s, %6.2f s\n", o1 / 1e9, o2 / 1e9
    printf "xargs -P 2 ffmpeg:            %6.2f s, %6.2f s\n", b1 / 1e9, b2 / 1e9
    printf "batch ratio: %.2f (ours %.1f s, baseline %.1f s)\n", ours / base, ours / 1e9, base / 1e9
}'
