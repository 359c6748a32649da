#pragma once
#include "platform/Handles.h"

#include <windows.h>

// Registry and path functions that older systems lack, looked up by name on every call. When the
// module or the function is missing, the LONG-returning ones give the system's last error.
namespace VnRuntime {

// FALSE, with the last error set, when SHLWAPI.dll or the function is missing.
BOOL PathIsRelativeA(LPCSTR path);
LONG RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM access, DWORD reserved);
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
LONG RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data,
                  LPDWORD size);
// An NTSTATUS from ntdll.dll.
LONG ZwDeleteKey(HANDLE key);
// The Win32 code of an NTSTATUS.
ULONG RtlNtStatusToDosError(LONG status);

// The function of a module already in the process, or of one loaded from the system folder
// into *loaded; null with the last error set when either is missing.
FARPROC Resolve(const wchar_t* module, const char* name, CModule* loaded);

} // namespace VnRuntime
