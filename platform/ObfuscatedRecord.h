#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The "VNRG" record that scripts' scrambled registry values are stored in: a 32-byte header (magic,
// format version 1, plain length N, value type, MD5 of the record with these 16 bytes zeroed) and
// the N data bytes scrambled by an RC4 key stream with plain-text feedback. It only hides values
// from casual reading. Stored records are untrusted bytes: this code stays free of <windows.h>, and
// the digest comes from the caller (the system's crypto in the engine).
namespace VnObfuscatedRecord {

inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kDigestSize = 16;
// The key every record of the engine is scrambled with.
inline constexpr std::string_view kKey = "{5B1D7E3A-0C92-4f6d-8A3E-71C4B9D2E605}";

// Results, as the Win32 codes they are reported as.
enum Result : uint32_t
{
    kSuccess = 0,
    kNotEnoughMemory = 8,
    kInvalidData = 13,
    kInvalidParameter = 87,
    kMoreData = 234,
    kScrambleFailed = 6000,
    kUnscrambleFailed = 6001,
};

// MD5 of bytes into digest; false when it cannot be computed.
using Md5Function = bool (*)(std::span<const uint8_t> bytes, uint8_t (&digest)[kDigestSize]);

// True for a GUID in braces as text, 38 characters: the only form a key may have.
bool IsGuidKey(std::string_view key);

// The record of type and plain into *record. 87 for empty data or a key of another form, 6000 when
// the digest cannot be computed.
Result Seal(std::string_view key, uint32_t type, std::span<const uint8_t> plain, Md5Function md5,
            std::vector<uint8_t>* record);

// Reads a record the way registry values are read: *type and *size receive its type and N; with
// data (room for *size bytes on entry) the plain bytes are written there, 234 when the room is
// smaller than N. 13 for anything that is not an intact record, 6001 when the digest cannot be
// computed, 87 for a key of another form.
Result Open(std::string_view key, std::span<const uint8_t> record, Md5Function md5, uint32_t* type,
            uint8_t* data, uint32_t* size);

} // namespace VnObfuscatedRecord
