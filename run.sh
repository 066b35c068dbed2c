#!/usr/bin/env bash
# Sets up and builds Pelko Converter, then runs it. With no arguments: `info`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
pelko_install_packages
pelko_build
if [ $# -eq 0 ]; then
    set -- info
fi
exec "$PELKO_BUILD/src/cli/pelko-converter-cli" "$@"
