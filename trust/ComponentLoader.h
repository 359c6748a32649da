#pragma once
// The vendor protection platform's trust-protection component "vnxgrda.dll" and its loader.
#include <windows.h>

#include "trust/ValidationControl.h"

namespace VnTrust {

inline constexpr wchar_t kPlatformKey[] = L"Software\\Varnex\\Hearth";
inline constexpr DWORD kComponentVersionDefault = 1504;

// Loads a component DLL of the platform, a relative name only from the folder "szInstallDir32" names,
// once its signature passes against the engine's trust lists; calls its "NotComDllGetInterface" and
// frees the DLL again. 0 when *out was filled; 2 without the folder or the file, 0x800B0004 for a
// refused signature.
DWORD GetComponentInterface(const wchar_t* dllName, const char* interfaceName, void** out);

// Version of the component from "hearth_version" text ("%lu.%lu"); 1504 unless it reads 15.4 or
// higher in both parts.
DWORD ComponentVersionFromText(const wchar_t* text);

struct ValidationControlHolder
{
    DWORD version = 0;
    IVnValidationControl* control = nullptr;
};

// Reads the platform key and asks the component for its interface, every time it is called.
ValidationControlHolder CreateValidationControl();
// The process's holder, created once on first use.
const ValidationControlHolder& GetValidationControl();

// Stage 1 of the module check: the component vouches for the file.
bool ComponentVouchesFor(const ValidationControlHolder& holder, const wchar_t* path);

} // namespace VnTrust
