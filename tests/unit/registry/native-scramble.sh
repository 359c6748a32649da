#!/usr/bin/env bash
# Builds the scrambler and its tests for this Linux host with AddressSanitizer and UBSan and runs
# them: the envelope parsers read untrusted bytes. Usage: tests/unit/registry/native-scramble.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gtest=/usr/src/googletest/googletest
g++ -std=c++20 -g -O1 -Wall -Wextra -Werror -fsanitize=address,undefined -fno-sanitize-recover=all \
    -I"$root" -I"$gtest/include" -I"$gtest" \
    "$root/platform/Scramble.cpp" "$root/tests/unit/registry/ScrambleTest.cpp" \
    "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" -lpthread -o "$out/scramble_native"
"$out/scramble_native"
