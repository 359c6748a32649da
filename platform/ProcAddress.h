#pragma once
#include <windows.h>

// GetProcAddress typed for the caller; null when the module or the function is missing.
template <class Fn> Fn GetProc(HMODULE module, const char* name)
{
    if (!module)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
