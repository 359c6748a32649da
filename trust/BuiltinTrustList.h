#pragma once
// The trust list compiled into the engine, and the one certificate allowed to sign "trusted.js".
#include "trust/TrustListFormat.h"

namespace VnTrust {

inline constexpr std::uint32_t kBuiltinTrustListVersion = 7;

// Version 7, the four accepted organisations, the six root thumbprints of the build's trust anchors
// and an empty exclusion list.
const TrustListData& BuiltinTrustList();
const Thumbprint& TrustListSignerThumbprint();

} // namespace VnTrust
