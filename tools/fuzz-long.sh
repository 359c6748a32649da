#!/usr/bin/env bash
# Fuzzes every target of the host build (or those named), one after another, each until N executions
# (--runs, default 1000000) or N seconds (--seconds, default 600), whichever comes first, from its seeds
# and its committed corpus (tests/native/fuzz/corpus/<target>). Prints each target's executions, new
# inputs and findings, copies every finding into the target's regression inputs
# (tests/native/fuzz/regressions/<target>) and exits 1 if there was any. --keep merges the new coverage
# into the committed corpus, minimised.
# Usage: fuzz-long.sh [--seconds N] [--runs N] [--keep] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/fuzz-env.sh
source "$root/tools/fuzz-env.sh"
build=${BUILD_DIR:-$root/build}
seconds=600
runs=1000000
keep=0
# The corpus lives in the repository: a longer input is never kept.
max_kept_bytes=16384

usage() {
    echo "usage: $0 [--seconds N] [--runs N] [--keep] [TARGET...]" >&2
    exit 2
}

# The merged corpus holds, of the committed and the new inputs, the smallest that reach code the seeds do
# not; the seeds themselves are made by the build and stay out of it. Edges count, not how often each
# runs: that keeps a tenth of the inputs, and a run finds the rest again in seconds.
keep_corpus() {
    local binary=$1 seeds=$2 corpus=$3 work=$4
    local merge=$work/merge
    rm -rf "$merge"
    mkdir -p "$merge/base" "$merge/candidates"
    find "$seeds" -type f -exec cp -t "$merge/base" {} +
    find "$merge/base" -type f -printf '%f\n' | sort >"$merge/seeds.txt"
    find "$corpus" "$work/corpus" -type f -size -$((max_kept_bytes + 1))c -exec cp -t "$merge/candidates" {} + \
        2>/dev/null || true
    if ! "$binary" -merge=1 -use_counters=0 "${vn_fuzz_limits[@]}" "$merge/base" "$merge/candidates" >"$merge/merge.log" 2>&1; then
        tail -n 20 "$merge/merge.log" >&2
        return 1
    fi
    rm -rf "$corpus"
    mkdir -p "$corpus"
    find "$merge/base" -type f -printf '%f\n' | sort | comm -13 "$merge/seeds.txt" - |
        while read -r file; do cp "$merge/base/$file" "$corpus/"; done
    echo "kept $(find "$corpus" -type f | wc -l) inputs, $(du -sb "$corpus" | cut -f1) bytes in ${corpus#"$root"/}"
}

while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=${2:-}; shift 2 || usage ;;
    --runs) runs=${2:-}; shift 2 || usage ;;
    --keep) keep=1; shift ;;
    -*) usage ;;
    *) break ;;
    esac
done
[[ $seconds =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || usage

"$root/tools/deps.sh"
"$root/tools/native.sh" vn_fuzz_targets >/dev/null
declare -A binaries seeds corpora regressions
while IFS=$'\t' read -r name binary seed corpus regression; do
    [ -n "$name" ] || continue
    binaries[$name]=$binary seeds[$name]=$seed corpora[$name]=$corpus regressions[$name]=$regression
done <"$build/native/fuzz/targets.txt"
names=("$@")
[ ${#names[@]} -gt 0 ] || mapfile -t names < <(printf '%s\n' "${!binaries[@]}" | sort)
for name in "${names[@]}"; do
    [ -n "${binaries[$name]:-}" ] || { echo "no fuzz target $name; there are: ${!binaries[*]}" >&2; exit 2; }
done

echo "Fuzzing ${#names[@]} targets, each for $runs executions or $seconds s"
summary=()
found=0
for name in "${names[@]}"; do
    work=$build/native/fuzz-long/$name
    line=$(VN_FUZZ_SECONDS=$seconds VN_FUZZ_RUNS=$runs "$root/tools/fuzz.sh" "${binaries[$name]}" "$work" \
        "${seeds[$name]}" "${corpora[$name]}") || found=1
    echo "$line"
    summary+=("$(head -n 1 <<<"$line")")
    if [ -n "$(find "$work/findings" -type f)" ]; then
        mkdir -p "${regressions[$name]}"
        cp "$work/findings"/* "${regressions[$name]}/"
        echo "findings copied into ${regressions[$name]#"$root"/}: fix the fault, then commit them"
    fi
    if [ "$keep" -eq 1 ]; then
        summary+=("  $(keep_corpus "${binaries[$name]}" "${seeds[$name]}" "${corpora[$name]}" "$work")")
        echo "${summary[-1]}"
    fi
done
printf '%s\n' "" "${summary[@]}"
exit $found
