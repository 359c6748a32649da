#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time and prints the executions, the new inputs and the findings.
# Usage: fuzz.sh TARGET WORK_DIR INPUT_DIR... The input folders (seeds, the committed corpus; a missing one
# is skipped) are only read: new inputs go to WORK_DIR/corpus, findings (crash, sanitizer report, leak,
# time-out, slow input) to WORK_DIR/findings. VN_FUZZ_SECONDS sets the time (default 30), VN_FUZZ_RUNS
# caps the executions (default: none).
set -euo pipefail
# shellcheck source=tools/fuzz-env.sh
source "$(dirname "$0")/fuzz-env.sh"
target=$1
work=$2
shift 2
seconds=${VN_FUZZ_SECONDS:-30}
runs=${VN_FUZZ_RUNS:--1}
name=$(basename "$target")

inputs=()
for dir in "$@"; do
    [ -d "$dir" ] && inputs+=("$dir")
done
rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
status=0
start=$SECONDS
"$target" -max_total_time="$seconds" -runs="$runs" "${vn_fuzz_limits[@]}" -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "${inputs[@]}" >"$work/fuzz.log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
added=$(find "$work/corpus" -type f | wc -l)
corpus=$(find "$work/corpus" "${inputs[@]}" -type f | wc -l)
findings=$(find "$work/findings" -type f | wc -l)
echo "fuzz $name: ${executions:-0} executions in $((SECONDS - start)) s, $added new inputs (corpus $corpus)," \
    "$findings findings"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 60 "$work/fuzz.log"
    find "$work/findings" -type f
    exit 1
fi
