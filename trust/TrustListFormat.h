#pragma once
// The trust list "trusted.js": parsing and interpretation of its text. Free of <windows.h>: the text
// comes from disk and is untrusted, so this also builds natively with sanitizers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VnTrust {

using Thumbprint = std::array<std::uint8_t, 20>;

// Section name to its value lines, in file order.
using TrustSections = std::map<std::wstring, std::vector<std::wstring>>;

struct TrustListData
{
    std::uint32_t version = 0;
    // Absent: every organisation is accepted.
    std::optional<std::vector<std::wstring>> organisations;
    // Absent: nothing is excluded.
    std::optional<std::vector<std::wstring>> excludedSerials;
    // Empty: every root is accepted.
    std::vector<Thumbprint> roots;
};

// Limits of a trust list: a real list is a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t kMaxTrustListBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTrustListLine = 4096;

// Each byte widened to one character, as the file is read.
std::wstring WidenTrustListBytes(const std::uint8_t* bytes, std::size_t size);

// False for a section header with an empty name, a line longer than kMaxTrustListLine, a control
// character other than tab, CR or LF, or text longer than kMaxTrustListBytes.
bool ParseTrustList(std::wstring_view text, TrustSections& sections);

// False when "VER" is missing, has other than one value or is not a decimal 32-bit number, or when a
// "SHA" value is not 40 hexadecimal digits.
bool InterpretTrustList(const TrustSections& sections, TrustListData& data);

// A certificate serial as stored (least significant byte first) rendered most significant first,
// two upper-case hexadecimal digits per byte.
std::wstring FormatSerialNumber(const std::uint8_t* bytes, std::size_t size);

// ASCII letters compared without regard to case, every other character exactly.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);

} // namespace VnTrust
