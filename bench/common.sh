# Shared by the benchmark scripts; sourced, not run.
#
# bench_setup NAME TOOL...: finds the CLI ($PELKO_CLI, else the build's), checks the
# tools, and makes $work, a temporary folder removed on exit.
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
    work=$(mktemp -d "${TMPDIR:-/tmp}/pelko-bench-${name%.sh}.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

now() { date +%s%N; }

min() { echo $(($1 < $2 ? $1 : $2)); }
