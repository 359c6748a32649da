/*
 * Turns byte values into scrambled forms and back: a binary envelope for registry values and a
 * 65-character text for INI files. Sealing hashes the plain bytes with 32-bit FNV-1a and stores
 * that checksum in a header or a leading block. It then XORs the data with an xorshift32 keystream
 * from Transform. Opening repeats Transform with the same seed, which undoes the XOR, and rejects
 * anything whose header, padding or checksum does not match.
 */
#include "platform/Scramble.h"

#include <array>
#include <cstring>

namespace VnScramble {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'n', 'S', 'c'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kKey = 0x5A17C3E9u;
constexpr char kIniFormat = '1';
constexpr size_t kIniBytes = 48;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

uint32_t Fnv1a(std::span<const uint8_t> bytes)
{
    uint32_t hash = 2166136261u;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

// xorshift32 keystream; the seed must not be zero.
void Transform(uint8_t* bytes, size_t size, uint32_t seed)
{
    // Forcing the low bit keeps the state nonzero: xorshift32 never leaves zero, and a zero state
    // would XOR nothing.
    uint32_t state = (seed ^ kKey) | 1u;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] ^= static_cast<uint8_t>(state >> 24);
    }
}

void Put16(uint8_t* at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

int AlphabetIndex(char c)
{
    // For '\0', strchr would find the terminator and give 64, which is outside the 6-bit range, so
    // a NUL is refused here.
    const char* hit = c ? std::strchr(kAlphabet, c) : nullptr;
    return hit ? static_cast<int>(hit - kAlphabet) : -1;
}

} // namespace

std::vector<uint8_t> SealValue(uint32_t type, std::span<const uint8_t> plain)
{
    // Zero-filled, so reserved header bytes 24 to 31 stay zero, as OpenValue requires.
    std::vector<uint8_t> out(kHeaderSize + plain.size(), 0);
    uint32_t checksum = Fnv1a(plain);
    // The seed is stored in the header, so OpenValue reads it back rather than deriving it again.
    uint32_t seed = checksum ^ static_cast<uint32_t>(plain.size()) ^ (type << 16);
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    Put16(&out[4], kVersion);
    Put16(&out[6], static_cast<uint16_t>(kHeaderSize));
    Put32(&out[8], type);
    Put32(&out[12], static_cast<uint32_t>(plain.size()));
    Put32(&out[16], checksum);
    Put32(&out[20], seed);
    if (!plain.empty())
        std::memcpy(&out[kHeaderSize], plain.data(), plain.size());
    Transform(&out[kHeaderSize], plain.size(), seed);
    return out;
}

bool OpenValue(std::span<const uint8_t> envelope, uint32_t* type, std::vector<uint8_t>* plain)
{
    if (envelope.size() < kHeaderSize || std::memcmp(envelope.data(), kMagic, sizeof(kMagic)) != 0)
        return false;
    const uint8_t* header = envelope.data();
    if (Get16(header + 4) != kVersion || Get16(header + 6) != kHeaderSize)
        return false;
    for (size_t i = 24; i < kHeaderSize; ++i) {
        if (header[i] != 0)
            return false;
    }
    uint32_t length = Get32(header + 12);
    // The stored length must match the bytes actually present, so a truncated or extended envelope
    // is refused.
    if (length != envelope.size() - kHeaderSize)
        return false;
    std::vector<uint8_t> bytes(envelope.begin() + kHeaderSize, envelope.end());
    Transform(bytes.data(), bytes.size(), Get32(header + 20));
    // The checksum covers the plain bytes, so it is compared only after unscrambling.
    if (Fnv1a(bytes) != Get32(header + 16))
        return false;
    *type = Get32(header + 8);
    *plain = std::move(bytes);
    return true;
}

bool SealIniText(std::span<const uint8_t> plain, std::string* text)
{
    if (plain.size() > kIniMaxPayload)
        return false;
    std::array<uint8_t, kIniBytes> block{};
    // At most 45 after the check above, so the length fits in one byte.
    block[0] = static_cast<uint8_t>(plain.size());
    Put16(&block[1], static_cast<uint16_t>(Fnv1a(plain)));
    if (!plain.empty())
        std::memcpy(&block[3], plain.data(), plain.size());
    // The INI form always uses its format character as the seed.
    Transform(block.data(), block.size(), kIniFormat);
    text->assign(1, kIniFormat);
    // 48 bytes make 16 groups of 3, each written as 4 characters of 6 bits; 64 characters plus the
    // format character give kIniTextSize, 65.
    for (size_t i = 0; i < kIniBytes; i += 3) {
        uint32_t group = block[i] << 16 | block[i + 1] << 8 | block[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            *text += kAlphabet[(group >> shift) & 0x3F];
    }
    return true;
}

bool OpenIniText(std::string_view text, std::vector<uint8_t>* plain)
{
    if (text.size() != kIniTextSize || text[0] != kIniFormat)
        return false;
    std::array<uint8_t, kIniBytes> block{};
    for (size_t i = 0; i < kIniBytes / 3; ++i) {
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            int index = AlphabetIndex(text[1 + i * 4 + j]);
            if (index < 0)
                return false;
            group = group << 6 | static_cast<uint32_t>(index);
        }
        block[i * 3] = static_cast<uint8_t>(group >> 16);
        block[i * 3 + 1] = static_cast<uint8_t>(group >> 8);
        block[i * 3 + 2] = static_cast<uint8_t>(group);
    }
    Transform(block.data(), block.size(), kIniFormat);
    size_t length = block[0];
    // After unscrambling, block[0] can be anything up to 255; a value over 45 would make the
    // payload span run past the 48-byte block.
    if (length > kIniMaxPayload)
        return false;
    // Every byte after the payload must be zero, as SealIniText left it.
    for (size_t i = 3 + length; i < kIniBytes; ++i) {
        if (block[i] != 0)
            return false;
    }
    std::span<const uint8_t> payload(&block[3], length);
    if (Get16(&block[1]) != static_cast<uint16_t>(Fnv1a(payload)))
        return false;
    plain->assign(payload.begin(), payload.end());
    return true;
}

} // namespace VnScramble
