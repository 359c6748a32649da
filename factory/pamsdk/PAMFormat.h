#pragma once
// The PAM package header and bounded little-endian reads of untrusted bytes. Free of <windows.h>.
#include <cstddef>
#include <cstdint>

namespace Brenx::Internal {

constexpr uint32_t kPAMMagic = 0x214D4150; // "PAM!"
constexpr size_t kPAMMagicAndVersion = 6;
constexpr size_t kPAMSignatureOffset = 10;
constexpr size_t kPAMSignatureLength = 96;
constexpr size_t kLzmaPropsLength = 5;

// Reads of a byte range whose every access is checked against its end, offsets and lengths in 64 bits.
class CByteRange
{
public:
    CByteRange() = default;
    CByteRange(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    bool Has(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }
    // Callers check Has first.
    uint16_t U16(uint64_t offset) const
    {
        return static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    uint32_t U32(uint64_t offset) const
    {
        return U16(offset) | (static_cast<uint32_t>(U16(offset + 2)) << 16);
    }

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

// Header length of a format version; 0 for a version this loader does not read.
size_t PAMHeaderLength(uint16_t version);

struct PAMHeader
{
    uint16_t version = 0;
    size_t length = 0;
    uint32_t dataOffset = 0;
    uint16_t stringCount = 0;
    uint16_t linkCount = 0;
    uint16_t fileCount = 0;
    uint32_t flags = 0;
    uint32_t uncompressedLength = 0;
    uint8_t lzmaProps[kLzmaPropsLength] = {};

    bool Compressed() const { return (flags & 1) != 0; }
};

// The fields of a header whose version is known and whose bytes are all present.
PAMHeader ReadPAMHeader(const CByteRange& file, uint16_t version);

} // namespace Brenx::Internal
