#!/usr/bin/env bash
# Cuts the power of a Wine machine at points of an installation's life drawn with a seed (the install
# of 1,000 files with one in use, the uninstallation, the cleanup service's run at the restart, the
# engine's installation of itself, its removal with the last product), boots it, runs the command
# again and compares the machine with an uninterrupted run (tests/e2e/test_crash.py). Prints each point
# and a table of the points survived by phase; exits 1 when a point was not survived.
# Usage: crash-suite.sh [--points N] [--seed S] [--phases NAME,NAME] [--files N]
#   --points  points in all, shared among the phases by their length (default 105)
#   --seed    chooses the points (default 17); the same seed cuts at the same steps
#   --phases  "install", "uninstall", "cleanup service", "self-installation", "self-removal" (default all)
#   --files   files of the installed product (default 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
points=105
seed=17
phases="install,uninstall,cleanup service,self-installation,self-removal"
files=1000

usage() {
    echo "usage: $0 [--points N] [--seed S] [--phases NAME,NAME] [--files N]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --points) points=${2:?}; shift 2 ;;
        --seed) seed=${2:?}; shift 2 ;;
        --phases) phases=${2:?}; shift 2 ;;
        --files) files=${2:?}; shift 2 ;;
        *) usage ;;
    esac
done

"$root/tools/build.sh"
cd "$root/tests/e2e"
start=$(date +%s)
status=0
VN_BUILD=$build VN_EXE=$build/vninst.exe VN_FIXTURES=$build/fixtures VN_SOURCE=$root \
    VN_CRASH_POINTS=$points VN_CRASH_SEED=$seed VN_CRASH_PHASES=$phases VN_CRASH_FILES=$files \
    python3 -m unittest -v test_crash || status=$?
echo "Crash suite took $(( $(date +%s) - start )) s"
exit $status
