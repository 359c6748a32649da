/*
 * Draws bytes from RtlGenRandom, looked up once in advapi32, and builds on them a uniform value
 * below a bound and a version 4 GUID string.
 */
#include "platform/SecureRandom.h"

#include "platform/ProcAddress.h"

#include <cstdio>

namespace {

// RtlGenRandom, exported by advapi32 under this name since Windows XP.
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID buffer, ULONG length);

RtlGenRandomFn Generator()
{
    // Initialized once per process; advapi32 must already be in the process, since
    // GetModuleHandleW does not load it.
    static const RtlGenRandomFn generator =
        GetProc<RtlGenRandomFn>(GetModuleHandleW(L"advapi32.dll"), "SystemFunction036");
    return generator;
}

} // namespace

bool VnSecureRandom(void* buffer, DWORD size)
{
    const RtlGenRandomFn generate = Generator();
    if (!generate) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return generate(buffer, size) != FALSE;
}

bool VnSecureRandomBelow(DWORD bound, DWORD& value)
{
    // Values past the last whole multiple of bound are drawn again, so every result is as likely.
    const DWORD limit = 0xFFFFFFFFu - 0xFFFFFFFFu % bound;
    do {
        if (!VnSecureRandom(&value, sizeof(value)))
            return false;
    } while (value >= limit);
    // For bound 10, limit is 4294967290, a multiple of 10, so each remainder from 0 to 9 comes
    // from the same number of values.
    value %= bound;
    return true;
}

bool VnRandomGuidText(std::string& text)
{
    BYTE bytes[16];
    if (!VnSecureRandom(bytes, sizeof(bytes)))
        return false;
    // Puts version 4 in the high nibble of byte 6 and the variant bits 10 at the top of byte 8.
    bytes[6] = static_cast<BYTE>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer),
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    text = buffer;
    return true;
}
