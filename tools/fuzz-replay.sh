#!/usr/bin/env bash
# Runs a libFuzzer target once over each input of a folder (the inputs that once made it fail) and fails
# if any fails again. Usage: fuzz-replay.sh TARGET DIR. A missing or empty folder passes.
set -euo pipefail
# shellcheck source=tools/fuzz-env.sh
source "$(dirname "$0")/fuzz-env.sh"
target=$1
dir=$2

inputs=()
[ -d "$dir" ] && mapfile -t inputs < <(find "$dir" -type f | sort)
echo "$(basename "$target"): replaying ${#inputs[@]} inputs of $dir"
[ ${#inputs[@]} -eq 0 ] && exit 0
exec "$target" "${vn_fuzz_limits[@]}" "${inputs[@]}"
