#pragma once
// The BCJ2 branch converter's decoder: rebuilds an x86 executable from its four streams. Free of
// <windows.h>; reads and writes only inside the buffers it is given.
#include <cstddef>
#include <cstdint>

namespace Brenx::Internal {

struct Bcj2Streams
{
    // Main bytes, absolute call targets (E8), absolute jump targets (E9, Jcc), range-coded choices.
    const uint8_t* main = nullptr;
    size_t mainSize = 0;
    const uint8_t* call = nullptr;
    size_t callSize = 0;
    const uint8_t* jump = nullptr;
    size_t jumpSize = 0;
    const uint8_t* rc = nullptr;
    size_t rcSize = 0;
};

// True only when the streams yield exactly outSize bytes; false when any stream runs out first.
bool DecodeBcj2(const Bcj2Streams& streams, uint8_t* out, size_t outSize);

} // namespace Brenx::Internal
