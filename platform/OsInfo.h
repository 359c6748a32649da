#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/SystemDll.h"

// Real Windows version detection: kernel32's product version, confirmed by version-condition tests,
// because the version functions report a compatibility version to programs without a manifest.

enum VnOsId : DWORD
{
    VNOS_WIN95 = 1,
    VNOS_WIN98 = 2,
    VNOS_NT4 = 3,
    VNOS_WIN2000 = 4,
    VNOS_WINME = 5,
    VNOS_WINXP = 6,
    VNOS_VISTA = 7,
    VNOS_WIN7 = 8,
    VNOS_WIN8 = 9,
    VNOS_WIN8_1 = 10,
    VNOS_WIN10 = 11,
    VNOS_UNKNOWN = 12,
};

struct VnOsVersion
{
    DWORD major = 0;
    DWORD minor = 0;
    WORD servicePackMajor = 0;
};

namespace Basalt {

// The version-condition test of the system; replaced in tests to play other systems.
class WinOSVersionAPI
{
public:
    virtual ~WinOSVersionAPI() = default;
    virtual BOOL VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask);
};

class FileVersionInfo
{
public:
    virtual ~FileVersionInfo() = default;
    virtual bool Open(const wchar_t* fileName) = 0;
    // False when the value is missing from every language block of the resource.
    virtual bool QueryStringValue(const wchar_t* name, std::wstring& value) = 0;
};

// A file's version resource, the file found through the normal module search (kernel32.dll).
class SystemFileVersionInfo : public FileVersionInfo
{
public:
    bool Open(const wchar_t* fileName) override;
    bool QueryStringValue(const wchar_t* name, std::wstring& value) override;

private:
    bool QueryBlockString(const wchar_t* block, const wchar_t* name, std::wstring& value);

    std::vector<BYTE> m_data;
};

namespace internal {
struct OSInfoState;

using IsWow64Fn = bool (*)();

// Computes the version record, OS identifier and WOW64 flag once per proxy; copies share the answer.
class OSInfoProxy
{
public:
    OSInfoProxy();
    OSInfoProxy(std::shared_ptr<WinOSVersionAPI> versionApi, std::shared_ptr<FileVersionInfo> fileVersion,
                IsWow64Fn isWow64);
    // detectionError receives the Win32 error that failed the detection (0 on success); any out
    // parameter may be null.
    bool GetOSInfo(VnOsVersion* version, DWORD* osId, bool* wow64, DWORD* detectionError) const;

private:
    std::shared_ptr<OSInfoState> m_state;
};
} // namespace internal
} // namespace Basalt

// True when the detection succeeded and the system is known. On failure the record is zeroed and the
// last error tells why.
bool GetOSDetails(VnOsVersion* version, DWORD* osId, bool* wow64);
bool GetOSDetails(const Basalt::internal::OSInfoProxy& proxy, VnOsVersion* version, DWORD* osId, bool* wow64);

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
// Win32 error code; is64 tells a 64-bit processor architecture (IA64 or AMD64) of the system.
DWORD GetOSVersionAnd64Bit(DWORD* major, DWORD* minor, bool* is64);
// getNativeSystemInfo null: the system lacks GetNativeSystemInfo.
DWORD GetOSVersionAnd64Bit(const Basalt::internal::OSInfoProxy& proxy,
                           GetNativeSystemInfoFn getNativeSystemInfo, DWORD* major, DWORD* minor, bool* is64);

// Major, minor and service pack each "greater or equal", combined the way VerifyVersionInfo does.
bool IsWindowsVersionOrGreater(DWORD major, DWORD minor, WORD servicePackMajor);
bool IsWindowsVersionOrGreater(Basalt::WinOSVersionAPI& api, DWORD major, DWORD minor, WORD servicePackMajor);

bool IsVistaOrLater();
// A 32-bit process on 64-bit Windows; false when IsWow64Process is missing or fails.
bool IsWow64();

// Classification by GetVersionExA, that is by the version the system reports to this program.
class COsDetect
{
public:
    enum : DWORD
    {
        OS_9X_OLD = 0x1,
        OS_9X = 0x2,
        OS_ME = 0x4,
        OS_NT4 = 0x8,
        OS_2000 = 0x10,
        OS_XP = 0x20,
        OS_VISTA_OR_LATER = 0x40,
        OS_UNKNOWN = 0x80000000,
    };
    COsDetect();
    virtual ~COsDetect();
    DWORD Get() const { return m_os; }
    static DWORD Classify(const OSVERSIONINFOEXA& info);

private:
    DWORD m_os = OS_UNKNOWN;
    WORD m_servicePackMajor = 0;
};
