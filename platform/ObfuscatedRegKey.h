#pragma once
#include "platform/RegKey.h"

namespace Basalt {

// Stores every value as a scrambled envelope (REG_BINARY in the registry) and reads it back as
// the type it was written with; text converts to UTF-8 before scrambling. Values that are not
// envelopes of this format read as ERROR_INVALID_DATA.
class CObfuscatedRegKeyImpl : public internal::CRegKeyImpl
{
public:
    LONG QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size) override;
    LONG SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) override;
};

class CObfuscatedRegKey : public CRegKey
{
public:
    CObfuscatedRegKey();
};

} // namespace Basalt
