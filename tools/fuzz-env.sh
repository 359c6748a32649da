# shellcheck shell=bash
# Sourced by the fuzz scripts: the sanitizers' settings and the limits of one input, the same whether an
# input is fuzzed, merged or replayed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# shellcheck disable=SC2034 # read by the scripts that source this file
vn_fuzz_limits=(-timeout=20 -rss_limit_mb=2048)
