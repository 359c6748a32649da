#pragma once
// The BCJ2 branch converter's encoder: splits an x86 executable into the four streams that
// Brenx::Internal::DecodeBcj2 joins again. Relative call and jump targets that land inside the file
// become absolute, which makes them repeat and compress well.
#include <cstdint>
#include <span>
#include <vector>

namespace VnPam {

struct Bcj2Output
{
    // Main bytes, absolute call targets (E8), absolute jump targets (E9, Jcc), range-coded choices.
    std::vector<uint8_t> main, call, jump, rc;
};

Bcj2Output EncodeBcj2(std::span<const uint8_t> file);

} // namespace VnPam
