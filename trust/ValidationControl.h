#pragma once
// The trust-protection component's validation interface, as the installer calls it. Only the sixth
// operation is used; the five before it belong to the component.
#include <windows.h>

// Result record of ValidateFile: two words the installer zeroes before the call.
struct VnValidationResult
{
    DWORD status;
    DWORD trust;
};

// Request flags and the bits that vouch for a file, by component version.
constexpr DWORD kValidationFlagsModern = 0x200; // version 1505 or higher
constexpr DWORD kValidationFlagsLegacy = 0x4;
constexpr DWORD kValidationStatusValidated = 0x2;
constexpr DWORD kValidationTrustModern = 0x8;
constexpr DWORD kValidationTrustLegacy = 0x1;

class IVnValidationControl
{
public:
    virtual DWORD __stdcall Reserved0() = 0;
    virtual DWORD __stdcall Reserved1() = 0;
    virtual DWORD __stdcall Reserved2() = 0;
    virtual DWORD __stdcall Reserved3() = 0;
    virtual DWORD __stdcall Reserved4() = 0;
    virtual DWORD __stdcall ValidateFile(const wchar_t* path, DWORD flags, VnValidationResult* result) = 0;

protected:
    ~IVnValidationControl() = default;
};

// The component's export: fills *out and returns 0, or returns an error.
extern "C" using VnNotComDllGetInterfaceFn = DWORD(__cdecl*)(const char* name, void** out);
