#!/usr/bin/env bash
# What a developer waits for: on a built tree, a build with nothing changed, ./run.sh to
# the window's first frame under Xvfb, and the rebuild after a one-QML-file and after a
# one-C++-file change; with --fresh also the whole ./test.sh on a fresh clone, once with
# a cold ccache and once with the cache of that first run (another clone, another folder).
#
#   bench/build.sh [--fresh]     uses $PELKO_BUILD (or build/), which must be built
#
# Needs Xvfb and xwininfo (packages xvfb, x11-utils). The edits are undone on exit; undoing
# them costs one more rebuild, not measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELKO_BUILD:-$root/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "build.sh: $build is not configured; run ./test.sh first" >&2
    exit 2
fi
for tool in Xvfb xwininfo git; do
    command -v "$tool" >/dev/null || { echo "build.sh: $tool not found" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pelko-bench-build.XXXXXX")
edited=()
xvfb=
cleanup() {
    local file
    for file in "${edited[@]}"; do
        mv -f "$work/saved/$(basename "$file")" "$file"
    done
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/saved"

seconds() { # COMMAND...: runs it quietly, prints its wall time in seconds
    local start end
    start=$(date +%s%N)
    "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; return 1; }
    end=$(date +%s%N)
    printf '%d.%02d' $(((end - start) / 1000000000)) $(((end - start) / 10000000 % 100))
}

# How many compile and link steps the last build ran, from Ninja's "[n/N]" lines.
steps() { grep -c '^\[[0-9]*/[0-9]*\]' "$work/last.log" || true; }

edit() { # FILE TEXT: appends TEXT to FILE until the script ends
    cp -p "$1" "$work/saved/$(basename "$1")"
    edited+=("$1")
    printf '%s\n' "$2" >>"$1"
}

cmake --build "$build" >/dev/null
t=$(seconds cmake --build "$build")
echo "no-change build: ${t} s, $(steps) steps ($(tail -n 1 "$work/last.log"))"

# ./run.sh builds (nothing to do) and opens the window; the first frame is taken to be
# there when the window is mapped with its title.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.1; done
start=$(date +%s%N)
XDG_CONFIG_HOME=$work/config DISPLAY=$display "$root/run.sh" >"$work/run.log" 2>&1 &
app=$!
until xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"Pelko Converter"'; do
    kill -0 "$app" 2>/dev/null || { cat "$work/run.log" >&2; exit 1; }
    sleep 0.05
done
end=$(date +%s%N)
pkill -P "$app" 2>/dev/null || true
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
printf './run.sh to the first frame: %d.%02d s\n' $(((end - start) / 1000000000)) \
    $(((end - start) / 10000000 % 100))

# A real edit, not a touch: ccache would answer a touched file from its cache.
edit "$root/src/ui/style/FormatBadge.qml" "// edited by bench/build.sh $RANDOM$RANDOM"
t=$(seconds cmake --build "$build")
echo "one QML file changed: ${t} s, $(steps) steps"
edit "$root/src/engine/OutputNaming.cpp" \
    "namespace { [[maybe_unused]] constexpr int benchEdit = $RANDOM$RANDOM; }"
t=$(seconds cmake --build "$build")
echo "one C++ file changed: ${t} s, $(steps) steps"

if [[ ${1:-} == --fresh ]]; then
    git clone -q "$root" "$work/clone"
    export CCACHE_DIR=$work/ccache
    t=$(seconds "$work/clone/test.sh")
    echo "fresh clone, ./test.sh, cold ccache: ${t} s ($(grep -E 'tests passed|tests failed' "$work/last.log"))"
    git clone -q "$root" "$work/clone2"
    ccache -z >/dev/null
    t=$(seconds "$work/clone2/test.sh")
    echo "fresh clone, ./test.sh, ccache of the first clone: ${t} s ($(grep -E 'tests passed|tests failed' "$work/last.log"); $(ccache -s | grep -iE '^ *(hits|cacheable)' | tr -s ' ' | tr '\n' ' '))"
fi
