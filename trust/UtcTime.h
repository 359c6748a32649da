#pragma once
// The signing time of a counter-signature, as a DER UTCTime value. Free of <windows.h>.
#include <cstddef>
#include <cstdint>

namespace VnTrust {

struct UtcDateTime
{
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// The encoded size of a UTCTime "YYMMDDhhmmssZ": tag, length and 13 characters.
inline constexpr std::size_t kUtcTimeDerSize = 15;

// Decodes tag 0x17, length 13, twelve digits and "Z". Two-digit years below 70 are 20YY, the others
// 19YY. False for any other shape or a field out of its calendar range.
bool DecodeUtcTime(const std::uint8_t* der, std::size_t size, UtcDateTime& time);

} // namespace VnTrust
