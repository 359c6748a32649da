#pragma once
// Member names and the file table of a cabinet, read from untrusted bytes without the Windows API.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VnCab {

// The longest member name the cabinet format allows, without its terminating zero.
constexpr size_t kMaxMemberName = 256;

// Member attribute bits beyond the file attributes.
constexpr uint16_t kAttributeNameIsUtf8 = 0x80;
constexpr uint16_t kAttributeTimeIsUtc = 0x100;

// True when the name stays inside any destination folder: a relative path of plain components.
// Refused: empty names and components, a leading separator (absolute or UNC), a drive or stream
// colon, components of only dots and spaces (such as ".."), device names such as "CON", "LPT1" or
// COM and LPT with a superscript 1-3, control characters and the characters Windows forbids in file
// names. '/' and '\' both separate. Works on the raw bytes: every refused character is ASCII, which
// UTF-8 and code page 1252 keep as is, and a superscript is refused in both encodings.
bool IsSafeMemberName(std::string_view name);

enum class ScanResult
{
    Ok,
    NotCabinet, // no "MSCF" header
    Corrupt,    // truncated or inconsistent header or file table
    Spanning,   // one of a set of cabinets, or members continued in another cabinet
    UnsafeName, // a member name that IsSafeMemberName refuses
};

struct ScanReport
{
    ScanResult result = ScanResult::Ok;
    size_t members = 0;
    // The first unsafe name, as stored in the cabinet (or its first kMaxMemberName bytes).
    std::string unsafeName;
    // Every member's name as stored, in the order of the file table.
    std::vector<std::string> names;
    // Every member's size once extracted and its attribute bits, in the same order.
    std::vector<uint32_t> sizes;
    std::vector<uint16_t> attributes;
};

// Reads the header and file table of a whole cabinet file held in memory.
ScanReport ScanCabinet(const uint8_t* data, size_t size);

} // namespace VnCab
