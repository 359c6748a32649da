#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
start=$(date +%s)
"$root/tools/build.sh"
# The windows-free parsers, built for this machine with the address and undefined-behaviour sanitizers.
native=$build/native
cmake -S "$root/tests/native" -B "$native" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$native" -j "$(nproc)"
cd "$build"
status=0
ctest --test-dir "$native" --output-on-failure || status=$?
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
echo "Test suite took $(( $(date +%s) - start )) s"
exit $status
