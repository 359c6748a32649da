#include "platform/SecureRandom.h"

#include "platform/ProcAddress.h"

namespace {

// RtlGenRandom, exported by advapi32 under this name since Windows XP.
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID buffer, ULONG length);

RtlGenRandomFn Generator()
{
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
    value %= bound;
    return true;
}
