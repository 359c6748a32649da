/*
 * Turns INF text into registry value types and data bytes. VnParseCNumber reads C-style unsigned
 * numbers, and VnChooseValueType maps flag bits to a value type. The other functions build the
 * byte layouts for binary, DWORD, string and multi-string values, including appending one string
 * to an existing list.
 */
#include "inf/ops/RegValueData.h"

#include <charconv>

namespace {

constexpr uint32_t kBinValueType = 0x00000001;
constexpr uint32_t kTypeMultiSz = 0x00010000;
constexpr uint32_t kTypeExpandSz = 0x00020000;
constexpr uint32_t kHighBits = 0xFFFF0000;

std::optional<uint32_t> ParseDigits(std::string_view digits, int base)
{
    uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    // stop != end rejects trailing text such as "12z"; values beyond 32 bits report an error.
    if (digits.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<uint32_t> VnParseCNumber(std::string_view text)
{
    // from_chars would take a '-' for decimal; a sign is no part of an unsigned number here.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    // "0x1F" reads as 31 and "017" as 15. "0x" alone falls to the octal branch with "x" and fails,
    // as does "09".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseDigits(text.substr(2), 16);
    if (text.size() > 1 && text[0] == '0')
        return ParseDigits(text.substr(1), 8);
    return ParseDigits(text, 10);
}

VnValueTypeChoice VnChooseValueType(uint32_t flags, uint32_t* type)
{
    bool binary = (flags & kBinValueType) != 0;
    // kTypeMultiSz is tested before kTypeExpandSz, so a flags value with both bits set picks the
    // multi-string pair.
    if ((flags & kHighBits) == 0)
        *type = binary ? kVnRegBinary : kVnRegSz;
    else if (flags & kTypeMultiSz)
        *type = binary ? kVnRegDword : kVnRegMultiSz;
    else if (flags & kTypeExpandSz)
        *type = binary ? kVnRegNone : kVnRegExpandSz;
    else
        return binary ? VnValueTypeChoice::UnsupportedType : VnValueTypeChoice::InvalidType;
    return VnValueTypeChoice::Chosen;
}

VnBinaryData VnBuildBinaryData(const std::vector<std::string>& fields, VnValueBytes* bytes)
{
    VnValueBytes built;
    for (const std::string& field : fields) {
        if (field.empty() || field.size() > 2)
            return VnBinaryData::Insufficient;
        if (!IsHexDigit(field.front()) || !IsHexDigit(field.back()))
            return VnBinaryData::BadConversion;
        // The field has one or two characters with hex digits at both ends, so ParseDigits cannot
        // fail here.
        built.push_back(static_cast<uint8_t>(*ParseDigits(field, 16)));
    }
    *bytes = std::move(built);
    return VnBinaryData::Built;
}

VnValueBytes VnStringData(std::string_view text)
{
    VnValueBytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

VnValueBytes VnDwordData(uint32_t value)
{
    // The bytes are little-endian: 0x12345678 gives 78 56 34 12.
    return VnValueBytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

VnValueBytes VnMultiStringData(const std::vector<std::string>& strings)
{
    VnValueBytes bytes;
    for (const std::string& text : strings) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    // This final zero ends the list, so an empty vector gives a single zero byte.
    bytes.push_back(0);
    return bytes;
}

std::optional<VnValueBytes> VnAppendMultiString(const VnValueBytes& existing, std::string_view text)
{
    // BuildMultiString reports this nullopt as an error.
    if (existing.empty())
        return std::nullopt;
    // The list's end (its empty string) goes; a last string stored without its own zero keeps its
    // text and gets one, so that the new string never runs into it.
    VnValueBytes bytes = existing;
    // For example, "a\0b\0\0" becomes "a\0b", gets its zero back, and after appending "c" reads
    // "a\0b\0c\0\0". An all-zero value leaves just "c\0\0".
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    if (!bytes.empty())
        bytes.push_back(0);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}
