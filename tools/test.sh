#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
start=$(date +%s)
"$root/tools/build.sh"
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
echo "Test suite took $(( $(date +%s) - start )) s"
exit $status
