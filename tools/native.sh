#!/usr/bin/env bash
# Configures the host build (BUILD_DIR/native: the windows-free code built for this machine by clang with
# the address and undefined-behaviour sanitizers, its tests and fuzz targets, vnpam) and builds it, or
# only the targets named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root/tests/native" -B "$build/native" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="$(command -v clang)" -DCMAKE_CXX_COMPILER="$(command -v clang++)" \
    -DVN_PAM_TEST_KEY="$build/pam/pam_test_key.pem" >/dev/null
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build/native" -j "$(nproc)" "${targets[@]}"
