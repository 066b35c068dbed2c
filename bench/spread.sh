#!/usr/bin/env bash
# Converts 16 generated 30-second WAV files to MP3 on one machine with
# `pelko-converter-cli convert --jobs 2`, and spread over two nodes, one job at a time on
# each, with `pelko-converter-cli plan | parallel --pipe -N1 ... run-job` as the README
# shows it. Prints the ratio of the wall-clock times (spread / one machine). Each side
# runs twice, in alternating order, on fresh outputs; the best time of each counts.
#
# The two nodes are sshd daemons of the bench's own on loopback ports of this machine
# (tests/support/loopback-ssh-node.sh), so they share its cores with each other: the
# ratio shows what spreading costs (an ssh login, a program start and an FFmpeg search
# per file), not the speed-up that real machines would give.
#
#   bench/spread.sh           uses build/src/cli/pelko-converter-cli
#   PELKO_CLI=path bench/spread.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup spread.sh ffmpeg parallel ssh ssh-keygen
src=$work/src
mkdir -p "$src"

count=16
for ((i = 0; i < count; i++)); do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((220 + 37 * i)):duration=30" \
        "$src/tone$i.wav"
done
echo "sources: $count WAV files of 30 s"

# Two nodes, each taking one job at a time: as many at once as convert --jobs 2.
nodes=()
node_pids=()
trap 'kill "${node_pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
ssh-keygen -q -t ed25519 -N '' -f "$work/client"
for node in node0 node1; do
    "$root/tests/support/loopback-ssh-node.sh" "$work/$node" "$work/client" &
    node_pids+=($!)
    for ((try = 0; ; try++)); do
        if [[ -s $work/$node/sshlogin ]] && $(<"$work/$node/sshlogin") true 2>/dev/null; then
            break
        fi
        if ((try == 100)); then
            echo "spread.sh: the node in $work/$node did not start" >&2
            exit 1
        fi
        sleep 0.2
    done
    nodes+=(--sshlogin "1/$(<"$work/$node/sshlogin")")
done

options=(--mode audioToAudio --audio-codec mp3)

run_one_machine() {
    "$cli" convert --jobs 2 "${options[@]}" --output "$work/one" "$src" >/dev/null
}

run_spread() {
    "$cli" plan "${options[@]}" --output "$work/spread" "$src" 2>/dev/null |
        PARALLEL_HOME=$work/parallel parallel --pipe -N1 --termseq TERM,5000,KILL,25 \
            "${nodes[@]}" exec "$cli" run-job >/dev/null
}

# time_it FOLDER COMMAND: prints the nanoseconds COMMAND took, after checking that it
# wrote every output into FOLDER, which is emptied first.
time_it() {
    local folder=$1 start elapsed made
    shift
    rm -rf "$folder"
    start=$(now)
    "$@"
    elapsed=$(($(now) - start))
    made=$(find "$folder" -name '*.mp3' | wc -l)
    if ((made != count)); then
        echo "spread.sh: $1 wrote $made of $count outputs" >&2
        exit 1
    fi
    echo "$elapsed"
}

one1=$(time_it "$work/one" run_one_machine)
spread1=$(time_it "$work/spread" run_spread)
spread2=$(time_it "$work/spread" run_spread)
one2=$(time_it "$work/one" run_one_machine)
one=$(min "$one1" "$one2")
spread=$(min "$spread1" "$spread2")

awk -v o1="$one1" -v o2="$one2" -v s1="$spread1" -v s2="$spread2" \
    -v one="$one" -v spread="$spread" -v cores="$(nproc)" 'BEGIN {
    printf "one machine, convert --jobs 2:       %6.2f s, %6.2f s\n", o1 / 1e9, o2 / 1e9
    printf "two loopback nodes, plan | parallel: %6.2f s, %6.2f s\n", s1 / 1e9, s2 / 1e9
    printf "spread ratio: %.2f (spread %.1f s, one machine %.1f s)\n", spread / one, spread / 1e9, one / 1e9
    printf "Both nodes share this machine'\''s %d cores, so the ratio is the cost of spreading (an ssh\n", cores
    printf "login, a program start and an FFmpeg search per file), not a speed-up: separate\n"
    printf "machines would convert side by side.\n"
}'
