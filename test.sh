#!/usr/bin/env bash
# Sets up and builds Pelko Converter, then runs every test through CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
pelko_install_packages
pelko_build
cd "$PELKO_BUILD"
exec ctest --output-on-failure --timeout 600 "$@"
