#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text side of AddReg-style registry lines: numbers, the value type chosen by the flags and the
// value's bytes built from the line's fields. Script text is untrusted; this stays free of
// <windows.h> and has no fixed-size buffer.

using VnValueBytes = std::vector<uint8_t>;

// An unsigned 32-bit number in C notation: decimal, "0x" hexadecimal or leading-"0" octal. The whole
// text must be the number (no sign, no blanks, nothing after it); nothing for anything else.
std::optional<uint32_t> VnParseCNumber(std::string_view text);

enum class VnValueTypeChoice
{
    Chosen,
    // Bit 0x1 clear and only unknown bits above 0xFFFF.
    InvalidType,
    // Bit 0x1 set and only unknown bits above 0xFFFF.
    UnsupportedType,
};

// The registry value type (REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4, REG_MULTI_SZ 7,
// REG_NONE 0) that an AddReg flags value asks for.
VnValueTypeChoice VnChooseValueType(uint32_t flags, uint32_t* type);

// Registry value types by their stored numbers.
enum VnRegType : uint32_t
{
    kVnRegNone = 0,
    kVnRegSz = 1,
    kVnRegExpandSz = 2,
    kVnRegBinary = 3,
    kVnRegDword = 4,
    kVnRegMultiSz = 7,
};

enum class VnBinaryData
{
    Built,
    // A field that is empty or longer than two characters.
    Insufficient,
    // A field that is not hexadecimal.
    BadConversion,
};

// One byte per field, each one or two hexadecimal digits.
VnBinaryData VnBuildBinaryData(const std::vector<std::string>& fields, VnValueBytes* bytes);
// The text and its terminating zero byte.
VnValueBytes VnStringData(std::string_view text);
// 4 bytes, least significant first.
VnValueBytes VnDwordData(uint32_t value);
// Each string with its zero byte, then the final zero byte.
VnValueBytes VnMultiStringData(const std::vector<std::string>& strings);
// The existing multi-string with one more string at its end; nothing when there is no existing data.
std::optional<VnValueBytes> VnAppendMultiString(const VnValueBytes& existing, std::string_view text);
