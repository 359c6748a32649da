#pragma once
// LZMA decoding of a compressed package body (the LZMA SDK's decoder). Free of <windows.h>.
#include <cstddef>
#include <cstdint>

namespace Brenx::Internal {

// The decoder's result codes (the SDK's SZ_ values) that the loader reports.
enum : int
{
    kLzmaOk = 0,
    kLzmaDataError = 1,
    kLzmaMemoryError = 2,
    kLzmaUnsupported = 4,
    kLzmaInputEnded = 6,
};

// Decodes exactly outSize bytes from a raw LZMA stream with the classic 5 property bytes. A stream that
// ends (or runs out of input) before outSize bytes is kLzmaInputEnded; more data after them is ignored.
int DecodeLzma(const uint8_t* props, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

} // namespace Brenx::Internal
