#pragma once
#include <cstdint>
#include <span>

// MD5 from the system's crypto (CNG); false when it cannot be computed.
bool VnSystemMd5(std::span<const uint8_t> bytes, uint8_t (&digest)[16]);
