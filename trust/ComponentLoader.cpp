#include "trust/ComponentLoader.h"

#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"

#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace VnTrust {
namespace {

constexpr DWORD kLoaderProviderFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
// The WINTRUST_DATA size the component loader has always passed.
constexpr DWORD kLoaderTrustDataSize = 52;
constexpr size_t kMaxComponentPath = 261;

CHKey OpenPlatformKey()
{
    CHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlatformKey, 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) !=
        ERROR_SUCCESS)
        return CHKey();
    return key;
}

bool ReadInstallDir(std::wstring& folder)
{
    CHKey key = OpenPlatformKey();
    if (!key)
        return false;
    DWORD size = 0;
    if (RegGetValueW(key.Get(), nullptr, L"szInstallDir32", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return false;
    folder.assign(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key.Get(), nullptr, L"szInstallDir32", RRF_RT_REG_SZ, nullptr, folder.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    folder.resize(wcslen(folder.c_str()));
    return true;
}

bool IsRelativeName(const std::wstring& name)
{
    return name.size() >= 3 && name[0] != L'\\' && name[1] != L':';
}

// The component's place: the platform's install folder, or the current folder without one.
DWORD ResolveComponentPath(const std::wstring& name, std::wstring& path)
{
    if (!IsRelativeName(name)) {
        path = name;
        return ERROR_SUCCESS;
    }
    std::wstring folder;
    if (!ReadInstallDir(folder)) {
        wchar_t current[MAX_PATH] = {};
        DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
        if (length == 0 || length >= MAX_PATH)
            return ERROR_PATH_NOT_FOUND;
        folder = current;
    }
    path = folder + L"\\" + name;
    // A cut path would name another file: refuse instead.
    return path.size() < kMaxComponentPath ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
}

LONG VerifyComponentFile(const std::wstring& path)
{
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = kLoaderTrustDataSize;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = kLoaderProviderFlags;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

bool IsNotFound(LONG result)
{
    return result == ERROR_FILE_NOT_FOUND || result == CRYPT_E_FILE_ERROR;
}

bool IsAcceptedTrustResult(LONG result)
{
    return result == 0 || result == CRYPT_E_SECURITY_SETTINGS || result == CERT_E_EXPIRED ||
           result == CERT_E_REVOCATION_FAILURE;
}

std::wstring OwnModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}

std::wstring BesideOwnModule(const std::wstring& name)
{
    std::wstring own = OwnModulePath();
    size_t slash = own.find_last_of(L'\\');
    return slash == std::wstring::npos ? name : own.substr(0, slash + 1) + name;
}

void ReportRefusedComponent(const std::wstring& path, LONG result)
{
    char line[2 * MAX_PATH + 128];
    std::snprintf(line, sizeof(line),
                  "NotComDllGetInterface: %ls loading %ls, WinVerifyTrust failed with %08lx\n",
                  OwnModulePath().c_str(), path.c_str(), static_cast<unsigned long>(result));
    OutputDebugStringA(line);
}

DWORD LoadComponent(const wchar_t* dllName, CModule& module)
{
    std::wstring name = dllName;
    std::wstring path;
    DWORD error = ResolveComponentPath(name, path);
    if (error != ERROR_SUCCESS)
        return error;
    LONG result = VerifyComponentFile(path);
    if (IsNotFound(result) && IsRelativeName(name)) {
        OutputDebugStringA(
            "NotComDllGetInterface: DLL not found in install location, looking in current directory\n");
        path = BesideOwnModule(name);
        result = VerifyComponentFile(path);
    }
    if (!IsAcceptedTrustResult(result)) {
        ReportRefusedComponent(path, result);
        return static_cast<DWORD>(result);
    }
    module.Reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module)
        return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
    return ERROR_SUCCESS;
}

IVnValidationControl* RequestValidationControl()
{
    void* control = nullptr;
    if (GetComponentInterface(L"vnxgrda.dll", "GrdValidationControl2", &control) == ERROR_SUCCESS && control)
        return static_cast<IVnValidationControl*>(control);
    control = nullptr;
    if (GetComponentInterface(L"vnxgrda.dll", "GrdValidationControl", &control) == ERROR_SUCCESS && control)
        return static_cast<IVnValidationControl*>(control);
    return nullptr;
}

DWORD ReadComponentVersion(HKEY key)
{
    wchar_t text[64] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(key, nullptr, L"hearth_version", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return kComponentVersionDefault;
    return ComponentVersionFromText(text);
}

} // namespace

DWORD GetComponentInterface(const wchar_t* dllName, const char* interfaceName, void** out)
{
    if (!dllName || !interfaceName || !out || wcslen(dllName) >= MAX_PATH)
        return ERROR_INVALID_PARAMETER;
    CModule module;
    DWORD error = LoadComponent(dllName, module);
    if (error != ERROR_SUCCESS)
        return error;
    auto getInterface = GetProc<VnNotComDllGetInterfaceFn>(module.Get(), "NotComDllGetInterface");
    if (!getInterface)
        return GetLastError();
    return getInterface(interfaceName, out);
}

DWORD ComponentVersionFromText(const wchar_t* text)
{
    unsigned long major = 0;
    unsigned long minor = 0;
    if (!text || swscanf(text, L"%lu.%lu", &major, &minor) != 2 || major < 15 || minor < 4)
        return kComponentVersionDefault;
    unsigned long long version = major * 100ULL + minor;
    return version <= MAXDWORD ? static_cast<DWORD>(version) : kComponentVersionDefault;
}

ValidationControlHolder CreateValidationControl()
{
    ValidationControlHolder holder;
    {
        CHKey key = OpenPlatformKey();
        if (!key)
            return holder;
        holder.version = ReadComponentVersion(key.Get());
    }
    holder.control = RequestValidationControl();
    return holder;
}

const ValidationControlHolder& GetValidationControl()
{
    static std::once_flag once;
    static ValidationControlHolder holder;
    std::call_once(once, [] { holder = CreateValidationControl(); });
    return holder;
}

bool ComponentVouchesFor(const ValidationControlHolder& holder, const wchar_t* path)
{
    if (!holder.control)
        return false;
    bool modern = holder.version >= 1505;
    VnValidationResult result = {0, 0};
    holder.control->ValidateFile(path, modern ? kValidationFlagsModern : kValidationFlagsLegacy, &result);
    DWORD trustBit = modern ? kValidationTrustModern : kValidationTrustLegacy;
    return (result.status & kValidationStatusValidated) && (result.trust & trustBit);
}

} // namespace VnTrust
