# Shared by the benchmark scripts; sourced, not run.
#
# bench_setup NAME TOOL...: finds the CLI ($PELKO_CLI, else the build's), checks the
# tools, and makes $work (bench_work).
bench_setup() {
    local name=$1 tool
    shift
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    cli=${PELKO_CLI:-$root/build/src/cli/pelko-converter-cli}
    if [[ ! -x $cli ]]; then
        echo "$name: $cli not found; build the project first" >&2
        exit 2
    fi
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$name: $tool not found" >&2
            exit 2
        fi
    done
    bench_work "$name"
}

# bench_work NAME: makes $work, a temporary folder removed on exit.
bench_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/pelko-bench-${1%.sh}.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# bench_driver NAME TARGET: builds the driver TARGET in $PELKO_BUILD (or build/) and sets
# $driver to it. Configured again: a build folder made before the driver existed has no
# rule for it.
bench_driver() {
    local name=$1 target=$2 build
    build=${PELKO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}
    if [[ ! -f $build/CMakeCache.txt ]]; then
        echo "$name: $build is not configured; run ./test.sh first" >&2
        exit 2
    fi
    cmake "$build" >&2
    cmake --build "$build" --target "$target" -j2 >&2
    driver=$build/bench/$target
}

now() { date +%s%N; }

# The nanoseconds a command takes, on standard output.
time_it() {
    local start
    start=$(now)
    "$@"
    echo $(($(now) - start))
}

min() { echo $(($1 < $2 ? $1 : $2)); }
