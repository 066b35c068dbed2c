#!/usr/bin/env bash
# Sets up and builds Pelko Converter, then opens its window with any paths given added to
# the queue. Without a display it converts the paths with the command-line program, as
# it does when the first argument is one of that program's commands.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
pelko_install_packages
pelko_build
cli="$PELKO_BUILD/src/cli/pelko-converter-cli"
case "${1:-}" in
    convert | scan | info | probe | thumbnail | -h | --help) exec "$cli" "$@" ;;
esac
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$PELKO_BUILD/src/app/pelko-converter" "$@"
fi
echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): using pelko-converter-cli instead of the window." >&2
if [ $# -eq 0 ]; then
    status=0
    "$cli" info || status=$?
    echo
    "$cli" --help
    exit "$status"
fi
exec "$cli" convert "$@"
