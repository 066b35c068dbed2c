#!/usr/bin/env bash
# Sets up and builds Pelko Converter, then runs it. With paths: converts them beside
# their sources. Without arguments: shows the FFmpeg found and a short usage.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
pelko_install_packages
pelko_build
cli="$PELKO_BUILD/src/cli/pelko-converter-cli"
if [ $# -eq 0 ]; then
    status=0
    "$cli" info || status=$?
    echo
    "$cli" --help
    exit "$status"
fi
case "$1" in
    convert | scan | info | probe | thumbnail | -h | --help) exec "$cli" "$@" ;;
    *) exec "$cli" convert "$@" ;;
esac
