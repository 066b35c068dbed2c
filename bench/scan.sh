#!/usr/bin/env bash
# Scans a generated tree of 100,000 files in nested folders with
# `pelko-converter-cli scan` and with `find -type f`, and prints the ratio of the
# two wall-clock times (ours / find). Each side runs three times after a warm-up on
# the same tree; the best time of each counts. A scan reads the size of every media
# file, which `find -type f` never does, so the ratio against a find that reads sizes
# too is printed as well. Then the window is opened with the tree, off screen, and told to
# quit (SIGTERM) while it takes the tree in: the time until it has ended, against the CLI's
# scan of the whole tree, which a quit that waited for the scan would take at least
# (target: under a second, and well under that scan).
#
#   bench/scan.sh            uses build/src/cli/pelko-converter-cli
#   PELKO_CLI=path bench/scan.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup scan.sh
tree=$work/tree

# 10 × 10 × 10 folders, each with 40 video, 30 audio and 30 other files.
for a in {0..9}; do
    for b in {0..9}; do
        for c in {0..9}; do
            dir=$tree/a$a/b$b/c$c
            mkdir -p "$dir"
            (cd "$dir" && touch v{0..39}.mov s{0..29}.mp3 n{0..29}.txt)
        done
    done
done

count=$(find "$tree" -type f | wc -l)
echo "tree: $count files"


best() {
    local best=0 start elapsed
    for _ in 1 2 3; do
        start=$(now)
        "$@" >/dev/null
        elapsed=$(($(now) - start))
        if ((best == 0 || elapsed < best)); then
            best=$elapsed
        fi
    done
    echo "$best"
}

"$cli" scan --mode videoToVideo "$tree" >/dev/null
ours=$(best "$cli" scan --mode videoToVideo "$tree")
baseline=$(best find "$tree" -type f)
sized=$(best find "$tree" -type f -printf '%s %p\n')

awk -v ours="$ours" -v base="$baseline" -v sized="$sized" 'BEGIN {
    printf "pelko-converter-cli scan:      %7.1f ms\n", ours / 1e6
    printf "find -type f:                  %7.1f ms\n", base / 1e6
    printf "find -type f -printf %%s:       %7.1f ms\n", sized / 1e6
    printf "ratio (ours / find): %.2f\n", ours / base
    printf "ratio (ours / find reading sizes): %.2f\n", ours / sized
}'

# The window quits during its intake of the tree.
app=${PELKO_APP:-$root/build/src/app/pelko-converter}
quits=()
for _ in 1 2 3; do
    session=$(mktemp -d "$work/session.XXXXXX")
    XDG_RUNTIME_DIR=$session XDG_CONFIG_HOME=$session/config QT_QPA_PLATFORM=offscreen \
        "$app" "$tree" >/dev/null 2>&1 &
    pid=$!
    sleep 0.3
    start=$(now)
    kill -TERM "$pid"
    wait "$pid" || true
    quits+=($(($(now) - start)))
done
quit=$(printf '%s\n' "${quits[@]}" | sort -n | tail -1)
awk -v quit="$quit" -v ours="$ours" 'BEGIN {
    printf "window quit during its intake: %7.1f ms (the slowest of 3)\n", quit / 1e6
    printf "ratio (quit / whole scan): %.2f\n", quit / ours
}'
