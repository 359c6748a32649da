/*
 * Decodes a raw LZMA stream in one call into the caller's buffer through the LZMA SDK, using a
 * malloc-backed allocator. Output shorter than requested is turned into the input-ended code.
 */
#include "factory/pamsdk/PAMLzma.h"

#include <LzmaDec.h>

#include <cstdlib>

namespace Brenx::Internal {
namespace {

void* Allocate(void*, size_t size)
{
    return std::malloc(size);
}

void Free(void*, void* address)
{
    std::free(address);
}

ISzAlloc g_allocator = {Allocate, Free};

// The codes must match, so the SDK result can be returned unchanged.
static_assert(kLzmaOk == SZ_OK && kLzmaDataError == SZ_ERROR_DATA && kLzmaMemoryError == SZ_ERROR_MEM &&
              kLzmaUnsupported == SZ_ERROR_UNSUPPORTED && kLzmaInputEnded == SZ_ERROR_INPUT_EOF);

} // namespace

int DecodeLzma(const uint8_t* props, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    SizeT outLength = outSize;
    SizeT inLength = inSize;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // LZMA_FINISH_ANY stops once outSize bytes are produced without needing an end marker, so
    // trailing input is ignored.
    SRes result = LzmaDecode(out, &outLength, in, &inLength, props, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status,
                             &g_allocator);
    // Success with fewer bytes than requested means the stream ended early.
    if (result == SZ_OK && outLength != outSize)
        return kLzmaInputEnded;
    return result;
}

} // namespace Brenx::Internal
