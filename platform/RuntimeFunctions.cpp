/*
 * Calls registry, path and native functions by looking them up by name on each call, so the
 * program still starts where a system lacks them. Each wrapper keeps a CModule on its stack,
 * passes it through Lookup to Resolve, and calls the function that comes back. A module that
 * Resolve had to load is released when the wrapper returns. When the lookup fails, the wrapper
 * does not call anything and returns FALSE or the last error that Resolve left.
 */
#include "platform/LastError.h"
#include "platform/RuntimeFunctions.h"
#include "platform/SystemDll.h"

namespace VnRuntime {

namespace {

// The module stays loaded in *loaded for as long as the caller uses the function.
template <class Fn> Fn Lookup(const wchar_t* module, const char* name, CModule* loaded)
{
    // The detour through void* converts the FARPROC to the wanted function pointer type in one
    // step.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve(module, name, loaded)));
}

} // namespace

FARPROC Resolve(const wchar_t* module, const char* name, CModule* loaded)
{
    // A module the process already has is used without loading it again, and loaded then stays
    // empty.
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) {
        // By its full system path: LOAD_LIBRARY_SEARCH_SYSTEM32 is refused where KB2533623 is missing.
        loaded->Reset(LoadSystemDll(module, 0));
        handle = loaded->Get();
    }
    if (!handle) {
        // The LONG-returning wrappers hand this error back as their result.
        SetLastError(VnLastErrorOr(ERROR_MOD_NOT_FOUND));
        return nullptr;
    }
    FARPROC proc = GetProcAddress(handle, name);
    if (!proc)
        SetLastError(VnLastErrorOr(ERROR_PROC_NOT_FOUND));
    return proc;
}

BOOL PathIsRelativeA(LPCSTR path)
{
    using Fn = BOOL(WINAPI*)(LPCSTR);
    CModule loaded;
    Fn fn = Lookup<Fn>(L"SHLWAPI.dll", "PathIsRelativeA", &loaded);
    return fn ? fn(path) : FALSE;
}

LONG RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM access, DWORD reserved)
{
    using Fn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    CModule loaded;
    Fn fn = Lookup<Fn>(L"Advapi32.dll", "RegDeleteKeyExW", &loaded);
    // The error that Resolve set becomes the registry status returned to the caller.
    return fn ? fn(key, subKey, access, reserved) : static_cast<LONG>(GetLastError());
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    using Fn = LONG(WINAPI*)(HKEY, LPCSTR);
    CModule loaded;
    Fn fn = Lookup<Fn>(L"Advapi32.dll", "RegDeleteTreeA", &loaded);
    return fn ? fn(key, subKey) : static_cast<LONG>(GetLastError());
}

LONG RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data,
                  LPDWORD size)
{
    using Fn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
    CModule loaded;
    Fn fn = Lookup<Fn>(L"Advapi32.dll", "RegGetValueW", &loaded);
    return fn ? fn(key, subKey, value, flags, type, data, size) : static_cast<LONG>(GetLastError());
}

LONG ZwDeleteKey(HANDLE key)
{
    using Fn = LONG(NTAPI*)(HANDLE);
    CModule loaded;
    Fn fn = Lookup<Fn>(L"ntdll.dll", "ZwDeleteKey", &loaded);
    return fn ? fn(key) : static_cast<LONG>(GetLastError());
}

ULONG RtlNtStatusToDosError(LONG status)
{
    using Fn = ULONG(NTAPI*)(LONG);
    CModule loaded;
    Fn fn = Lookup<Fn>(L"ntdll.dll", "RtlNtStatusToDosError", &loaded);
    return fn ? fn(status) : GetLastError();
}

} // namespace VnRuntime
