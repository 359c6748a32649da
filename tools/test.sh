#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under Wine.
#   tools/test.sh [ctest options]          everything, as CI runs it
#   tools/test.sh --quick [ctest options]  a developer's loop: the engine's build, its unit suites and the
#                                          docs' paths and links, without the sanitizer build, the fuzzing
#                                          or the Wine machines of the end-to-end suites
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
start=$(date +%s)
"$root/tools/build.sh"
if [ "${1:-}" = --quick ]; then
    shift
    cd "$build"
    ctest --output-on-failure -j "$(nproc)" -R '^(unit_|docs_)' "$@"
    echo "Quick tests took $(( $(date +%s) - start )) s"
    exit 0
fi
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
