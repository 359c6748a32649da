#include "platform/Scramble.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Stored values in both scrambled forms. What opens must seal into a form that opens to the same
// bytes again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    uint32_t type = 0;
    std::vector<uint8_t> plain;
    if (VnScramble::OpenValue(bytes, &type, &plain)) {
        uint32_t againType = 0;
        std::vector<uint8_t> again;
        if (!VnScramble::OpenValue(VnScramble::SealValue(type, plain), &againType, &again) ||
            again != plain || againType != type)
            __builtin_trap();
    }
    plain.clear();
    if (VnScramble::OpenIniText(std::string_view(reinterpret_cast<const char*>(data), size), &plain)) {
        std::string text;
        std::vector<uint8_t> again;
        if (!VnScramble::SealIniText(plain, &text) || !VnScramble::OpenIniText(text, &again) ||
            again != plain)
            __builtin_trap();
    }
    return 0;
}
