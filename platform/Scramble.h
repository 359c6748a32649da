#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Scrambled forms of stored values. This only hides values from casual reading; it is no
// protection against anyone who has this code. Works on bytes and stays free of <windows.h>.
namespace VnScramble {

// Registry envelope: a 32-byte header (magic "VnSc", format version, header size, value type,
// payload length, checksum of the plain payload, seed, zero reserved bytes) and the payload.
inline constexpr size_t kHeaderSize = 32;

std::vector<uint8_t> SealValue(uint32_t type, std::span<const uint8_t> plain);
// False for anything that is not an intact envelope of this format.
bool OpenValue(std::span<const uint8_t> envelope, uint32_t* type, std::vector<uint8_t>* plain);

// INI form: the 65 characters after "_564E5247": a format character and 64 base64url
// characters holding 48 bytes (length, 16-bit checksum, payload, zero padding), scrambled.
inline constexpr size_t kIniTextSize = 65;
inline constexpr size_t kIniMaxPayload = 45;

// False when plain is longer than kIniMaxPayload.
bool SealIniText(std::span<const uint8_t> plain, std::string* text);
bool OpenIniText(std::string_view text, std::vector<uint8_t>* plain);

} // namespace VnScramble
