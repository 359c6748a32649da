#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
start=$(date +%s)
"$root/tools/build.sh"
# The windows-free parsers, built for this machine by clang with the address and undefined-behaviour
# sanitizers, and their fuzz targets, each run once over the inputs that once made it fail and then for
# VN_FUZZ_SECONDS (default 30) from its seeds and committed corpus; also vnpam, sanitized, with the
# engine's test key.
native=$build/native
"$root/tools/native.sh"
cd "$build"
status=0
ctest --test-dir "$native" --output-on-failure -LE fuzz || status=$?
ctest --test-dir "$native" --verbose -L fuzz || status=$?
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
echo "Test suite took $(( $(date +%s) - start )) s"
exit $status
