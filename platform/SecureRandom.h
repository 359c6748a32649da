#pragma once
#include <windows.h>

#include <string>

// Random values from the system's cryptographic generator, for names another account must not be
// able to guess. False when the generator cannot be had; there is no weaker fallback.
bool VnSecureRandom(void* buffer, DWORD size);
// A value below bound (bound > 0) from the same generator.
bool VnSecureRandomBelow(DWORD bound, DWORD& value);
// A random (version 4) GUID as "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", from the same generator.
bool VnRandomGuidText(std::string& text);
