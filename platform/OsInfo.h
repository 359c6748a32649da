#pragma once
#include <windows.h>

#include <memory>
#include <string>

// Real Windows version detection: kernel32's product version, confirmed by version-condition tests.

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
    virtual bool QueryStringValue(const wchar_t* name, std::wstring& value) = 0;
};

// Reads the version resource of a file found through the normal module search (kernel32.dll).
class SystemFileVersionInfo : public FileVersionInfo
{
public:
    bool Open(const wchar_t* fileName) override;
    bool QueryStringValue(const wchar_t* name, std::wstring& value) override;

private:
    std::string m_data;
};

namespace internal {
struct OSInfoState;

// Computes the version record, OS identifier and WOW64 flag once per proxy (copies share it).
class OSInfoProxy
{
public:
    OSInfoProxy();
    OSInfoProxy(std::shared_ptr<WinOSVersionAPI> versionApi, std::shared_ptr<FileVersionInfo> fileVersion);
    bool GetOSInfo(VnOsVersion* version, DWORD* osId, bool* wow64, DWORD* extra) const;

private:
    std::shared_ptr<OSInfoState> m_state;
};
} // namespace internal
} // namespace Basalt

bool GetOSDetails(VnOsVersion* version, DWORD* osId, bool* wow64);
bool GetOSDetails(const Basalt::internal::OSInfoProxy& proxy, VnOsVersion* version, DWORD* osId, bool* wow64);
DWORD GetOSVersionAnd64Bit(DWORD* major, DWORD* minor, bool* is64);
bool IsVistaOrLater();
bool IsWow64();

// Classification by GetVersionExA.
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
