// The resolver behind the delay-load thunks of every library the engine does not import at load
// time (see cmake/DelayLoad.cmake): the library comes from the system folder by full path, never
// from the folder the setup was started in or the current folder.
#include "platform/SystemDll.h"

#include <windows.h>

#include <delayimp.h>

#include <cstdio>
#include <string>

namespace {

template <class T> T* AtRva(RVA rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr)) + rva);
}

// A system library or function that is missing leaves the engine unable to go on; its calls
// cannot be answered, so the process ends with the reason rather than jump to nothing.
[[noreturn]] void Fail(const char* dll, const char* what, DWORD error)
{
    std::fprintf(stderr, "vninst: cannot load %s from the system folder (%s). Error: %lu\n", dll, what,
                 static_cast<unsigned long>(error));
    ExitProcess(error);
}

std::wstring Widen(const char* name)
{
    return std::wstring(name, name + strlen(name));
}

} // namespace

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot)
{
    const char* dll = AtRva<const char>(descriptor->rvaDLLName);
    auto* module = AtRva<HMODULE>(descriptor->rvaHmod);
    if (!*module) {
        HMODULE loaded = LoadSystemDll(Widen(dll).c_str(), 0);
        if (!loaded)
            Fail(dll, "library", GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
        // Another thread may have loaded it meanwhile: one reference is enough.
        if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID*>(module), loaded, nullptr))
            FreeLibrary(loaded);
    }
    const auto* iat = AtRva<IMAGE_THUNK_DATA>(descriptor->rvaIAT);
    const auto* names = AtRva<IMAGE_THUNK_DATA>(descriptor->rvaINT);
    const IMAGE_THUNK_DATA& entry = names[reinterpret_cast<const IMAGE_THUNK_DATA*>(slot) - iat];
    const char* function =
        IMAGE_SNAP_BY_ORDINAL(entry.u1.Ordinal)
            ? reinterpret_cast<const char*>(IMAGE_ORDINAL(entry.u1.Ordinal))
            : reinterpret_cast<const char*>(
                  AtRva<IMAGE_IMPORT_BY_NAME>(static_cast<RVA>(entry.u1.AddressOfData))->Name);
    FARPROC address = GetProcAddress(*module, function);
    if (!address)
        Fail(dll, IMAGE_SNAP_BY_ORDINAL(entry.u1.Ordinal) ? "function by ordinal" : function,
             GetLastError() ? GetLastError() : ERROR_PROC_NOT_FOUND);
    *slot = address;
    return address;
}
