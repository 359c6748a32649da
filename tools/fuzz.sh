#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time over a working copy of its seed corpus and prints the
# executions and findings. Usage: fuzz.sh TARGET SEED_DIR WORK_DIR. VN_FUZZ_SECONDS sets the time
# (default 30). A finding (crash, sanitizer report, leak, time-out) is kept in WORK_DIR/findings.
set -euo pipefail
target=$1
seeds=$2
work=$3
seconds=${VN_FUZZ_SECONDS:-30}
name=$(basename "$target")

rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
status=0
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
findings=$(find "$work/findings" -type f | wc -l)
corpus=$(find "$work/corpus" "$seeds" -type f | wc -l)
echo "fuzz $name: ${runs:-0} executions in $seconds s, corpus $corpus inputs, $findings findings"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 60 "$work/fuzz.log"
    find "$work/findings" -type f
    exit 1
fi
