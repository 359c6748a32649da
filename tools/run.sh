#!/usr/bin/env bash
# The run command: builds vninst.exe and, on the project's own Wine machine (.vnenv/prefix,
# created on first use), runs the demo (no arguments), the factory demo ("factory") or vninst.exe
# with the given arguments, then shows the exit code and the log lines it wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
prefix=$root/.vnenv/prefix
"$root/tools/build.sh" >/dev/null
if [ ! -d "$prefix" ]; then
    echo "Creating the Wine machine in $prefix ..."
    "$root/tools/winemachine.sh" clone "$build" "$prefix"
fi
if [ $# -eq 0 ]; then
    exec "$root/tools/demo.sh"
fi
if [ "$*" = factory ]; then
    exec "$root/tools/factory-demo.sh"
fi
logdir=$prefix/drive_c/ProgramData/Varnex/VNLOGS/VnInst
before=$(cat "$logdir"/*.log 2>/dev/null | wc -l)
code=0
"$root/tools/winemachine.sh" exec "$prefix" "$build/vninst.exe" "$@" || code=$?
echo "vninst.exe $* -> exit code $code"
echo "--- log lines written ($logdir)"
cat "$logdir"/*.log 2>/dev/null | tail -n +"$((before + 1))" || true
