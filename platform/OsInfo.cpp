/*
 * Finds the real Windows version. The ProductVersion string of kernel32.dll's version resource
 * gives the NT major and minor, and VerifyVersionInfo condition tests decide the platform, the 9x
 * minor and the service pack. OSInfoProxy runs Detect once per shared state through std::call_once
 * and keeps either the result or the error. The free functions use one static proxy or a proxy
 * passed in, so tests can inject the version API, the file-version reader and the WOW64 check.
 * GetOSDetails turns an unknown system into failure, and GetOSVersionAnd64Bit adds the native
 * processor architecture.
 */
#include "platform/OsInfo.h"

#include "platform/ProcAddress.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string_view>

namespace Basalt {

BOOL WinOSVersionAPI::VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask)
{
    return VerifyVersionInfoW(info, typeMask, conditionMask);
}

// Clearing m_data first makes a failed Open leave QueryStringValue returning false rather than
// reading the previous file.
bool SystemFileVersionInfo::Open(const wchar_t* fileName)
{
    m_data.clear();
    if (!fileName)
        return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(fileName, &handle);
    if (size == 0)
        return false;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(fileName, 0, size, data.data()))
        return false;
    m_data = std::move(data);
    return true;
}

bool SystemFileVersionInfo::QueryStringValue(const wchar_t* name, std::wstring& value)
{
    if (m_data.empty() || !name)
        return false;
    struct LanguageCodePage
    {
        WORD language;
        WORD codePage;
    };
    LanguageCodePage* translations = nullptr;
    UINT size = 0;
    if (VerQueryValueW(m_data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &size) &&
        translations) {
        // size counts bytes, and each entry is two WORDs.
        for (UINT i = 0; i < size / sizeof(LanguageCodePage); ++i) {
            wchar_t block[16];
            // The block name is the language and then the code page as eight lowercase hex digits,
            // for example 0x0409 and 0x04b0 give 040904b0.
            swprintf(block, 16, L"%04x%04x", translations[i].language, translations[i].codePage);
            if (QueryBlockString(block, name, value))
                return true;
        }
    }
    // Resources without a translation table commonly carry US English in Unicode.
    return QueryBlockString(L"040904b0", name, value);
}

bool SystemFileVersionInfo::QueryBlockString(const wchar_t* block, const wchar_t* name, std::wstring& value)
{
    std::wstring subBlock = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_data.data(), subBlock.c_str(), reinterpret_cast<void**>(&text), &length) || !text)
        return false;
    // length may include the terminator; wcsnlen stops at the first zero without reading past
    // length.
    value.assign(text, wcsnlen(text, length));
    return true;
}

namespace internal {

// Shared by every copy of a proxy. once guards the single detection, after which version, osId,
// wow64 and error are only read.
struct OSInfoState
{
    std::shared_ptr<WinOSVersionAPI> versionApi;
    std::shared_ptr<FileVersionInfo> fileVersion;
    IsWow64Fn isWow64 = nullptr;
    std::once_flag once;
    VnOsVersion version;
    DWORD osId = VNOS_UNKNOWN;
    bool wow64 = false;
    DWORD error = ERROR_SUCCESS;
};

namespace {

struct Detection
{
    VnOsVersion version;
    DWORD osId = VNOS_UNKNOWN;
    bool wow64 = false;
};

// Accepts digits only, with no sign or spaces. The check runs after every digit, so 4294967296
// fails as soon as it passes 0xFFFFFFFF.
bool ParseDecimal(std::wstring_view text, DWORD& value)
{
    if (text.empty())
        return false;
    unsigned long long number = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        number = number * 10 + static_cast<unsigned>(c - L'0');
        if (number > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<DWORD>(number);
    return true;
}

// Up to four dot-separated unsigned decimal parts; parts after the fourth are not read.
bool ParseProductVersion(std::wstring_view text, DWORD (&parts)[4])
{
    // Example: 6.1.7601.17514 fills 6, 1, 7601 and 17514. 10.0 fills 10 and 0 and leaves the other
    // parts as they were. An empty part, as in 6..1, fails.
    for (DWORD& part : parts) {
        size_t dot = text.find(L'.');
        if (!ParseDecimal(text.substr(0, dot), part))
            return false;
        if (dot == std::wstring_view::npos)
            return true;
        text.remove_prefix(dot + 1);
    }
    return true;
}

OSVERSIONINFOEXW EmptyVersionInfo()
{
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    return info;
}

bool Holds(WinOSVersionAPI& api, OSVERSIONINFOEXW info, DWORD typeBit, BYTE condition)
{
    // Only the one type bit is tested, so the other fields of info are ignored. info is a by-value
    // copy because the call takes a non-const pointer.
    return api.VerifyVersionInfo(&info, typeBit, VerSetConditionMask(0, typeBit, condition)) != FALSE;
}

bool IsPlatform(WinOSVersionAPI& api, DWORD platformId)
{
    OSVERSIONINFOEXW info = EmptyVersionInfo();
    info.dwPlatformId = platformId;
    return Holds(api, info, VER_PLATFORMID, VER_EQUAL);
}

bool MinorVersionHolds(WinOSVersionAPI& api, DWORD minor, BYTE condition)
{
    OSVERSIONINFOEXW info = EmptyVersionInfo();
    info.dwMinorVersion = minor;
    return Holds(api, info, VER_MINORVERSION, condition);
}

// The minor version of a 9x system, searched among 0 to 99: find the block of 8 below which it lies,
// narrow the block by halving, then confirm the value.
bool Find9xMinorVersion(WinOSVersionAPI& api, DWORD& minor)
{
    // Example with minor 10: 8 is not above it, so low becomes 8, and 16 is above it. Halving then
    // tests 12 (high 12), 10 (low 10) and 11 (high 11), and 10 is confirmed equal.
    const DWORD limit = 100;
    DWORD low = 0;
    DWORD high = 0;
    do {
        high = std::min<DWORD>(low + 8, limit);
        if (MinorVersionHolds(api, high, VER_LESS))
            break;
        low = high;
    } while (high < limit);
    // low reaches 100 only when no bound up to 100 lay above the minor version.
    if (low == limit)
        return false;
    while (high - low > 1) {
        DWORD middle = (low + high) / 2;
        if (MinorVersionHolds(api, middle, VER_LESS))
            high = middle;
        else
            low = middle;
    }
    // The final equality test refuses a result when the answers to the condition tests did not
    // bracket one value.
    if (!MinorVersionHolds(api, low, VER_EQUAL))
        return false;
    minor = low;
    return true;
}

DWORD Identify9x(DWORD minor)
{
    // Minor 0 is 95, 1 to 89 is 98, and 90 or more is Me.
    if (minor == 0)
        return VNOS_WIN95;
    return minor < 90 ? VNOS_WIN98 : VNOS_WINME;
}

DWORD IdentifyNt(DWORD major, DWORD minor)
{
    if (major <= 4)
        return VNOS_NT4;
    if (major == 5)
        return minor == 0 ? VNOS_WIN2000 : VNOS_WINXP;
    if (major == 6) {
        static const DWORD byMinor[] = {VNOS_VISTA, VNOS_WIN7, VNOS_WIN8};
        // For major 6, minors 0, 1 and 2 are Vista, 7 and 8; any higher minor counts as 8.1.
        return minor < 3 ? byMinor[minor] : VNOS_WIN8_1;
    }
    // Only major 10 is known above 6. Majors 7 to 9 and above 10 are unknown, which GetOSDetails
    // reports as failure.
    return major == 10 ? VNOS_WIN10 : VNOS_UNKNOWN;
}

// The highest service pack each system got; later systems have none to find.
WORD LastServicePack(DWORD osId)
{
    switch (osId) {
    case VNOS_WIN2000:
        return 4;
    case VNOS_WINXP:
        return 3;
    case VNOS_VISTA:
        return 2;
    case VNOS_WIN7:
        return 1;
    default:
        return 0;
    }
}

WORD FindServicePack(WinOSVersionAPI& api, DWORD osId)
{
    // Counts down from the last service pack to 1, testing for equality. A system not listed
    // returns 0 without any test.
    for (WORD servicePack = LastServicePack(osId); servicePack > 0; --servicePack) {
        OSVERSIONINFOEXW info = EmptyVersionInfo();
        info.wServicePackMajor = servicePack;
        if (Holds(api, info, VER_SERVICEPACKMAJOR, VER_EQUAL))
            return servicePack;
    }
    return 0;
}

DWORD ReadProductVersion(FileVersionInfo& fileVersion, DWORD (&parts)[4])
{
    std::wstring text;
    // A failed open, a missing ProductVersion and an empty string all give
    // ERROR_RESOURCE_TYPE_NOT_FOUND; a malformed string gives ERROR_INVALID_DATA.
    if (!fileVersion.Open(L"kernel32.dll") || !fileVersion.QueryStringValue(L"ProductVersion", text) ||
        text.empty())
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    return ParseProductVersion(text, parts) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

DWORD Detect(const OSInfoState& state, Detection& result)
{
    if (!state.versionApi || !state.fileVersion)
        return ERROR_INVALID_PARAMETER;
    DWORD parts[4] = {};
    // The product version is required on every platform, although the 9x branch does not use its
    // parts.
    if (DWORD error = ReadProductVersion(*state.fileVersion, parts))
        return error;
    WinOSVersionAPI& api = *state.versionApi;
    // On 9x the minor version comes from the condition tests alone, with major fixed at 4 and no
    // service pack.
    if (IsPlatform(api, VER_PLATFORM_WIN32_WINDOWS)) {
        DWORD minor = 0;
        if (!Find9xMinorVersion(api, minor))
            return ERROR_NOT_SUPPORTED;
        result.version = {4, minor, 0};
        result.osId = Identify9x(minor);
        result.wow64 = false;
        return ERROR_SUCCESS;
    }
    if (!IsPlatform(api, VER_PLATFORM_WIN32_NT))
        return ERROR_NOT_SUPPORTED;
    // On NT, major and minor come from the product version string, and the service pack is
    // searched for the identified system.
    result.osId = IdentifyNt(parts[0], parts[1]);
    result.version = {parts[0], parts[1], FindServicePack(api, result.osId)};
    // NT 4 and 2000 predate WOW64.
    result.wow64 = result.osId != VNOS_NT4 && result.osId != VNOS_WIN2000 && state.isWow64 && state.isWow64();
    return ERROR_SUCCESS;
}

} // namespace

OSInfoProxy::OSInfoProxy()
    : OSInfoProxy(std::make_shared<WinOSVersionAPI>(), std::make_shared<SystemFileVersionInfo>(), ::IsWow64)
{
}

OSInfoProxy::OSInfoProxy(std::shared_ptr<WinOSVersionAPI> versionApi,
                         std::shared_ptr<FileVersionInfo> fileVersion, IsWow64Fn isWow64)
    : m_state(std::make_shared<OSInfoState>())
{
    m_state->versionApi = std::move(versionApi);
    m_state->fileVersion = std::move(fileVersion);
    m_state->isWow64 = isWow64;
}

bool OSInfoProxy::GetOSInfo(VnOsVersion* version, DWORD* osId, bool* wow64, DWORD* detectionError) const
{
    OSInfoState& state = *m_state;
    // Runs once per state, even with concurrent callers. On failure the fields keep their
    // defaults, a zero version and VNOS_UNKNOWN, and the error is kept, so later calls repeat it
    // without retrying.
    std::call_once(state.once, [&state] {
        Detection result;
        state.error = Detect(state, result);
        if (state.error == ERROR_SUCCESS) {
            state.version = result.version;
            state.osId = result.osId;
            state.wow64 = result.wow64;
        }
    });
    if (version)
        *version = state.version;
    if (osId)
        *osId = state.osId;
    if (wow64)
        *wow64 = state.wow64;
    if (detectionError)
        *detectionError = state.error;
    return state.error == ERROR_SUCCESS;
}

} // namespace internal
} // namespace Basalt

namespace {

const Basalt::internal::OSInfoProxy& SystemProxy()
{
    // Built on first use and kept for the process, so the functions without a proxy argument
    // detect the system at most once.
    static const Basalt::internal::OSInfoProxy proxy;
    return proxy;
}

bool IsBelowXp(const VnOsVersion& version)
{
    // 5.0 and every 4.x are below XP; 5.1 is not.
    return version.major < 5 || (version.major == 5 && version.minor < 1);
}

} // namespace

bool GetOSDetails(VnOsVersion* version, DWORD* osId, bool* wow64)
{
    return GetOSDetails(SystemProxy(), version, osId, wow64);
}

bool GetOSDetails(const Basalt::internal::OSInfoProxy& proxy, VnOsVersion* version, DWORD* osId, bool* wow64)
{
    if (!version || !osId || !wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    bool detected = proxy.GetOSInfo(version, osId, wow64, &error);
    // A detection that succeeds but finds an unknown system still fails, with ERROR_NOT_SUPPORTED.
    if (detected && *osId != VNOS_UNKNOWN)
        return true;
    *version = VnOsVersion{};
    // Set here so that callers reporting the last error never report this failure as success.
    SetLastError(detected ? ERROR_NOT_SUPPORTED : error);
    return false;
}

DWORD GetOSVersionAnd64Bit(DWORD* major, DWORD* minor, bool* is64)
{
    auto getNativeSystemInfo =
        GetProc<GetNativeSystemInfoFn>(GetModuleHandleW(L"Kernel32.dll"), "GetNativeSystemInfo");
    return GetOSVersionAnd64Bit(SystemProxy(), getNativeSystemInfo, major, minor, is64);
}

DWORD GetOSVersionAnd64Bit(const Basalt::internal::OSInfoProxy& proxy,
                           GetNativeSystemInfoFn getNativeSystemInfo, DWORD* major, DWORD* minor, bool* is64)
{
    if (!major || !minor || !is64)
        return ERROR_INVALID_PARAMETER;
    *is64 = false;
    VnOsVersion version;
    DWORD osId = VNOS_UNKNOWN;
    bool wow64 = false;
    // major and minor are filled even on failure, where GetOSDetails has zeroed the version.
    bool detected = GetOSDetails(proxy, &version, &osId, &wow64);
    *major = version.major;
    *minor = version.minor;
    if (!detected)
        return GetLastError();
    // Systems below XP report is64 as false without looking for GetNativeSystemInfo.
    if (IsBelowXp(version))
        return ERROR_SUCCESS;
    if (!getNativeSystemInfo)
        return ERROR_PROC_NOT_FOUND;
    SYSTEM_INFO info = {};
    // GetNativeSystemInfo reports the system's architecture even to a 32-bit process under WOW64.
    getNativeSystemInfo(&info);
    *is64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
            info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    return ERROR_SUCCESS;
}

bool IsWindowsVersionOrGreater(DWORD major, DWORD minor, WORD servicePackMajor)
{
    Basalt::WinOSVersionAPI api;
    return IsWindowsVersionOrGreater(api, major, minor, servicePackMajor);
}

bool IsWindowsVersionOrGreater(Basalt::WinOSVersionAPI& api, DWORD major, DWORD minor, WORD servicePackMajor)
{
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.wServicePackMajor = servicePackMajor;
    // VerifyVersionInfo combines these in order, so a higher major passes whatever the minor: 10.0
    // SP0 passes a test for 6.1 SP1.
    DWORDLONG conditions = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return api.VerifyVersionInfo(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                                 conditions) != FALSE;
}

bool IsWow64()
{
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64Process = GetProc<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32"), "IsWow64Process");
    BOOL wow64 = FALSE;
    // wow64 is read only after IsWow64Process succeeds.
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
