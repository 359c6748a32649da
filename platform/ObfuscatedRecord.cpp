/*
 * Builds and reads the scrambled record format declared in the header. Seal writes the header
 * fields little-endian and scrambles the plain bytes with a KeyStream seeded by the key. It then
 * hashes the whole record with its digest field zeroed and stores that digest at offset 16. Open
 * checks the magic, the length and the digest before it unscrambles with a fresh KeyStream made
 * from the same key. Both sides must draw key-stream bytes in the same order: one byte to seed the
 * feedback, then two for each data byte.
 */
#include "platform/ObfuscatedRecord.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace VnObfuscatedRecord {

namespace {

// Header layout: magic at 0, version at 4, plain length at 8, type at 12, and the digest from 16
// to 31.
constexpr uint8_t kMagic[4] = {'V', 'N', 'R', 'G'};
constexpr uint32_t kVersion = 1;
constexpr size_t kDigestOffset = 16;

// The standard RC4 key stream.
class KeyStream
{
public:
    // Key bytes repeat cyclically over the 256 scheduling steps, so a 38-character key wraps at
    // step 38. The key must not be empty, and the IsGuidKey check in both callers ensures that.
    explicit KeyStream(std::string_view key)
    {
        for (size_t i = 0; i < m_state.size(); ++i)
            m_state[i] = static_cast<uint8_t>(i);
        uint8_t j = 0;
        for (size_t i = 0; i < m_state.size(); ++i) {
            j = static_cast<uint8_t>(j + m_state[i] + static_cast<uint8_t>(key[i % key.size()]));
            std::swap(m_state[i], m_state[j]);
        }
    }

    // Each call advances both indexes and yields one byte, so the sequence depends only on the key
    // and on how many calls came before.
    uint8_t Next()
    {
        m_i = static_cast<uint8_t>(m_i + 1);
        m_j = static_cast<uint8_t>(m_j + m_state[m_i]);
        std::swap(m_state[m_i], m_state[m_j]);
        return m_state[static_cast<uint8_t>(m_state[m_i] + m_state[m_j])];
    }

private:
    std::array<uint8_t, 256> m_state{};
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};

// Little-endian: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const uint8_t* at)
{
    // The top byte is widened before the shift so that a byte of 0x80 or more does not shift into
    // the sign bit of an int.
    return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<uint32_t>(at[3]) << 24;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The digest of the record as it would be stored with a zeroed digest field.
bool Digest(std::span<const uint8_t> record, Md5Function md5, uint8_t (&digest)[kDigestSize])
{
    if (!md5 || record.size() < kHeaderSize)
        return false;
    // Hashing a copy leaves the caller's record, whose digest field may already be filled,
    // unchanged, and the digest never covers itself.
    std::vector<uint8_t> zeroed(record.begin(), record.end());
    std::fill_n(zeroed.begin() + kDigestOffset, kDigestSize, uint8_t{0});
    return md5(zeroed, digest);
}

} // namespace

bool IsGuidKey(std::string_view key)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (key.size() != 38 || key.front() != '{' || key.back() != '}')
        return false;
    // Positions 9, 14, 19 and 24 must be dashes; the other 32 positions between the braces must be
    // hex digits of either case.
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? key[i] != '-' : !IsHexDigit(key[i]))
            return false;
    }
    return true;
}

Result Seal(std::string_view key, uint32_t type, std::span<const uint8_t> plain, Md5Function md5,
            std::vector<uint8_t>* record)
{
    // Empty plain data is refused, and the plain length plus the header must fit the 32-bit length
    // field.
    if (!IsGuidKey(key) || plain.empty() || plain.size() > UINT32_MAX - kHeaderSize || !record)
        return kInvalidParameter;
    std::vector<uint8_t> out(kHeaderSize + plain.size(), 0);
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    Put32(&out[4], kVersion);
    Put32(&out[8], static_cast<uint32_t>(plain.size()));
    Put32(&out[12], type);
    KeyStream stream(key);
    // The first key-stream byte seeds the feedback, and each plain byte is XORed into it, so every
    // scrambled byte depends on all the plain bytes before it. Example: plain 'A','A' gives
    // feedback k0^0x41 and then k0 again.
    uint8_t feedback = stream.Next();
    for (size_t i = 0; i < plain.size(); ++i) {
        feedback ^= plain[i];
        uint8_t k1 = stream.Next();
        uint8_t k2 = stream.Next();
        // The addition is modulo 256 after the XOR; Open undoes it by subtracting k2 first and
        // then XORing with k1.
        out[kHeaderSize + i] = static_cast<uint8_t>((k1 ^ feedback) + k2);
    }
    uint8_t digest[kDigestSize] = {};
    // The digest is taken while the digest field of out is still zero, which is the state Digest
    // recreates when Open checks it.
    if (!Digest(out, md5, digest))
        return kScrambleFailed;
    std::memcpy(&out[kDigestOffset], digest, kDigestSize);
    *record = std::move(out);
    return kSuccess;
}

Result Open(std::string_view key, std::span<const uint8_t> record, Md5Function md5, uint32_t* type,
            uint8_t* data, uint32_t* size)
{
    if (!IsGuidKey(key) || !size)
        return kInvalidParameter;
    // The length is checked against the stored bytes before anything is hashed or copied.
    if (record.size() < kHeaderSize || std::memcmp(record.data(), kMagic, sizeof(kMagic)) != 0)
        return kInvalidData;
    uint32_t length = Get32(&record[8]);
    // The comparison is done in 64 bits so that a length near UINT32_MAX cannot wrap. A record
    // with extra or missing bytes is rejected.
    if (static_cast<uint64_t>(length) + kHeaderSize != static_cast<uint64_t>(record.size()))
        return kInvalidData;
    uint8_t digest[kDigestSize] = {};
    if (!Digest(record, md5, digest))
        return kUnscrambleFailed;
    if (std::memcmp(digest, &record[kDigestOffset], kDigestSize) != 0)
        return kInvalidData;
    if (type)
        *type = Get32(&record[12]);
    // As with registry reads, *size becomes N even when data is null or too small, so a caller can
    // query the size, allocate, then call again.
    uint32_t room = *size;
    *size = length;
    if (!data)
        return kSuccess;
    if (room < length)
        return kMoreData;
    KeyStream stream(key);
    uint8_t feedback = stream.Next();
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t k1 = stream.Next();
        uint8_t k2 = stream.Next();
        // Undoing the addition and then the XOR gives the running feedback value; XOR with the
        // previous value recovers the plain byte.
        uint8_t next = static_cast<uint8_t>(static_cast<uint8_t>(record[kHeaderSize + i] - k2) ^ k1);
        data[i] = next ^ feedback;
        feedback = next;
    }
    return kSuccess;
}

} // namespace VnObfuscatedRecord
