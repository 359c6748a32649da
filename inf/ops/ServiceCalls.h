#pragma once
#include <windows.h>

// The last error of a failed call; ERROR_GEN_FAILURE when the call left none, so that the failure
// still fails the line.
inline DWORD VnFailedCallError()
{
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}
