#pragma once
#include <windows.h>

// The thread's last error, or fallback when a failed call left none: a failure must never read as 0.
inline DWORD VnLastErrorOr(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}
