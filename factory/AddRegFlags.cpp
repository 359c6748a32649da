/*
 * Turns an AddReg line's flags text into a registry value type and an operation.
 * VnParseAddRegNumber reads the text as a 32-bit number. VnParseAddRegFlags then clears the
 * operation bits one at a time with Take. Only type bits and the key-view bits are left, and the
 * final switch maps the type bits.
 */
#include "factory/AddRegFlags.h"

namespace {

constexpr uint32_t kBinValueType = 0x1;
constexpr uint32_t kNoClobber = 0x2;
constexpr uint32_t kDelVal = 0x4;
constexpr uint32_t kAppend = 0x8;
constexpr uint32_t kKeyOnly = 0x10;
constexpr uint32_t kOverwriteOnly = 0x20;
constexpr uint32_t k64BitKey = 0x1000;
constexpr uint32_t kKeyOnlyCommon = 0x2000;
constexpr uint32_t k32BitKey = 0x4000;
constexpr uint32_t kTypeMultiSz = 0x10000;
constexpr uint32_t kTypeExpandSz = 0x20000;
// A DWORD type carries both the multi-string bit and the binary bit, so the switch must see
// exactly this pair.
constexpr uint32_t kTypeDword = kTypeMultiSz | kBinValueType;

int DigitValue(char c, unsigned base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A digit at or above the base is rejected: 'a' is 10 and fails in base 10.
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Tests bit and clears it; the flags it stood for are the caller's.
bool Take(uint32_t& bits, uint32_t bit)
{
    bool set = (bits & bit) == bit;
    bits &= ~bit;
    return set;
}

} // namespace

bool VnParseAddRegNumber(std::string_view text, uint32_t* number)
{
    unsigned base = 10;
    // Requiring more than two characters means "0x" alone is read in base 10 and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        int digit = DigitValue(c, base);
        if (digit < 0)
            return false;
        value = value * base + static_cast<unsigned>(digit);
        // Checking after every digit keeps value inside 64 bits. "0x100000000" fails at its last
        // zero.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

VnAddRegFlagsResult VnParseAddRegFlags(std::string_view text, VnAddRegFlags* flags)
{
    uint32_t bits = 0;
    // Any zero, such as "0x0" or "00", also gives the default string.
    if (text.empty() || text == "0" || (VnParseAddRegNumber(text, &bits) && bits == 0)) {
        flags->type = kVnAddRegSz;
        return VnAddRegFlagsResult::DefaultString;
    }
    if (!VnParseAddRegNumber(text, &bits))
        return VnAddRegFlagsResult::Invalid;
    // Each later operation bit replaces the one set before. 0x6 ends as NoClobber with REG_SZ.
    if (Take(bits, kDelVal))
        flags->operation = VnAddRegOperation::DeleteValue;
    // Append with multi-string returns at once, with the other bits unchecked. 0x10008 is an
    // append to a REG_MULTI_SZ value.
    if ((bits & (kTypeMultiSz | kAppend)) == (kTypeMultiSz | kAppend)) {
        flags->operation = VnAddRegOperation::Append;
        flags->type = kVnAddRegMultiSz;
        return VnAddRegFlagsResult::Parsed;
    }
    if (bits & kAppend)
        return VnAddRegFlagsResult::AppendWithoutMultiString;
    if (Take(bits, kKeyOnly))
        flags->operation = VnAddRegOperation::CreateKeyOnly;
    if (Take(bits, kKeyOnlyCommon))
        flags->operation = VnAddRegOperation::CreateKeyOnly;
    if (Take(bits, kNoClobber))
        flags->operation = VnAddRegOperation::NoClobber;
    if (Take(bits, kOverwriteOnly))
        flags->operation = VnAddRegOperation::OverwriteOnly;
    // The 64-bit and 32-bit key bits change neither the type nor the operation, so they are
    // dropped before the switch.
    bits &= ~(k64BitKey | k32BitKey);
    switch (bits) {
    case 0:
        flags->type = kVnAddRegSz;
        break;
    case kBinValueType:
        flags->type = kVnAddRegBinary;
        break;
    case kTypeMultiSz:
        flags->type = kVnAddRegMultiSz;
        break;
    case kTypeDword:
        flags->type = kVnAddRegDword;
        break;
    case kTypeExpandSz:
        flags->type = kVnAddRegExpandSz;
        break;
    // Any other leftover bit makes the field invalid, even though flags may already hold an
    // operation set above.
    default:
        return VnAddRegFlagsResult::Invalid;
    }
    return VnAddRegFlagsResult::Parsed;
}
