#!/usr/bin/env bash
# Sets up and builds Pelko Converter, then runs every test through CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
pelko_install_packages
pelko_build
cd "$PELKO_BUILD"
# Tests share no state (each has its own temporary folders, bus and settings), so they
# run side by side; every test carries its own time limit.
exec ctest --output-on-failure --parallel "$(nproc)" "$@"
