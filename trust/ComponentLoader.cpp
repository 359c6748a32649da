/*
 * Loads the platform's component DLLs and reaches their interfaces. A relative name is resolved
 * only against the folder named by the platform key's "szInstallDir32" in the 32-bit registry
 * view. The file is opened and held, checked through that handle against the process trust lists,
 * loaded by its full path, and asked for an interface by "NotComDllGetInterface". The held file
 * and the module are locals of GetComponentInterface, so they last only through that call. The
 * validation control is asked for once per process, and its version, read from "hearth_version",
 * decides which flags ComponentVouchesFor sends and which trust bit it requires.
 */
#include "trust/ComponentLoader.h"

#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"
#include "trust/HeldFile.h"
#include "trust/TrustList.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace VnTrust {
namespace {

// A resolved path of this many characters or more is refused, not cut short.
constexpr size_t kMaxComponentPath = 261;

CHKey OpenPlatformKey()
{
    CHKey key;
    // KEY_WOW64_32KEY reads the 32-bit view of the key, also from a 64-bit process.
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
    // The first call only asks for the size in bytes, including the terminator. A value too small
    // to hold even one wchar_t counts as absent.
    if (RegGetValueW(key.Get(), nullptr, L"szInstallDir32", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return false;
    folder.assign(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key.Get(), nullptr, L"szInstallDir32", RRF_RT_REG_SZ, nullptr, folder.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    // The size counts the terminator, so the string is trimmed at its first null. For example, 20
    // bytes give 10 wchar_t, of which 9 remain.
    folder.resize(wcslen(folder.c_str()));
    return true;
}

bool IsRelativeName(const std::wstring& name)
{
    // Relative means at least 3 characters, no leading backslash and no drive colon at index 1.
    // "a.dll" is relative; "C:\\x.dll", "\\\\s\\x.dll" and names of fewer than 3 characters are
    // used as they stand.
    return name.size() >= 3 && name[0] != L'\\' && name[1] != L':';
}

// The component's place: the folder the platform's "szInstallDir32" names, and no other. The current
// folder and the installer's own folder are where whoever starts the setup can put files.
DWORD ResolveComponentPath(const std::wstring& name, std::wstring& path)
{
    if (!IsRelativeName(name)) {
        path = name;
        return ERROR_SUCCESS;
    }
    std::wstring folder;
    if (!ReadInstallDir(folder))
        return ERROR_FILE_NOT_FOUND;
    // A folder that is not a full path would be looked for from the current folder.
    if (!VnPath::IsFull(folder))
        return ERROR_BAD_PATHNAME;
    // For example, L"C:\\P" and L"vnxgrda.dll" give L"C:\\P\\vnxgrda.dll", 16 characters, which is
    // under the limit.
    path = folder + L"\\" + name;
    // A cut path would name another file: refuse instead.
    return path.size() < kMaxComponentPath ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
}

std::wstring OwnModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the path was cut, and 0 means failure; both leave an
    // empty string.
    path.resize(length < path.size() ? length : 0);
    return path;
}

void ReportRefusedComponent(const std::wstring& path, LONG result)
{
    // snprintf cuts a longer message to fit this buffer and keeps the terminator.
    char line[2 * MAX_PATH + 128];
    std::snprintf(line, sizeof(line),
                  "NotComDllGetInterface: %ls loading %ls, signature check failed with %08lx\n",
                  OwnModulePath().c_str(), path.c_str(), static_cast<unsigned long>(result));
    OutputDebugStringA(line);
}

// Checked against the engine's own trust anchors, through the handle that stays open until the DLL is
// loaded: the component answers for every other file, so it must be one of the vendor's own.
DWORD LoadComponent(const wchar_t* dllName, CHeldFile& held, CModule& module)
{
    std::wstring path;
    DWORD error = ResolveComponentPath(dllName, path);
    if (error == ERROR_SUCCESS)
        error = held.Open(path);
    if (error != ERROR_SUCCESS)
        return error;
    // The signature check reads through the held handle, not through the path.
    if (!CheckFileAgainstTrustLists(TrustList::Process(), held.Handle(), path.c_str())) {
        ReportRefusedComponent(path, TRUST_E_SUBJECT_NOT_TRUSTED);
        return static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED);
    }
    module.Reset(LoadDllByFullPath(path.c_str()));
    if (!module)
        return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
    return ERROR_SUCCESS;
}

IVnValidationControl* RequestValidationControl()
{
    // The "GrdValidationControl2" interface is tried first, then "GrdValidationControl". Each
    // request loads and checks the DLL again.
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
    // The size is given in bytes. A value longer than 63 characters makes RegGetValueW fail, which
    // gives the default.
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
    CHeldFile held;
    CModule module;
    DWORD error = LoadComponent(dllName, held, module);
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
    // The default is returned unless both numbers parse, major is at least 15 and minor at least
    // 4. For example, "15.5" gives 1505, while "16.2" gives 1504 because 2 < 4.
    if (!text || swscanf(text, L"%lu.%lu", &major, &minor) != 2 || major < 15 || minor < 4)
        return kComponentVersionDefault;
    unsigned long long version = major * 100ULL + minor;
    // A huge major value that does not fit a DWORD falls back to the default.
    return version <= MAXDWORD ? static_cast<DWORD>(version) : kComponentVersionDefault;
}

ValidationControlHolder CreateValidationControl()
{
    ValidationControlHolder holder;
    {
        CHKey key = OpenPlatformKey();
        // Without the key, the holder keeps version 0 and no control.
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
    // Only the first caller builds the holder, and concurrent callers wait. Later calls return the
    // same holder, including one whose control is null.
    std::call_once(once, [] { holder = CreateValidationControl(); });
    return holder;
}

bool ComponentVouchesFor(const ValidationControlHolder& holder, const wchar_t* path)
{
    if (!holder.control)
        return false;
    // 1505, which "15.5" produces, is the first modern version. The default of 1504 selects the
    // legacy flags and trust bit.
    bool modern = holder.version >= 1505;
    // ValidateFile's return value is not used. The result starts zeroed, so a call that fills
    // nothing vouches for nothing.
    VnValidationResult result = {0, 0};
    holder.control->ValidateFile(path, modern ? kValidationFlagsModern : kValidationFlagsLegacy, &result);
    DWORD trustBit = modern ? kValidationTrustModern : kValidationTrustLegacy;
    return (result.status & kValidationStatusValidated) && (result.trust & trustBit);
}

} // namespace VnTrust
