/*
 * Keeps reference counts for shared packages and modules in HKLM under Software\Varnex, with one
 * key per package or module holding one REG_DWORD value per AppID that uses it. Register creates
 * the key, stores the path (a package's in "Path", a module's in the default value) and adds the
 * AppID's value. Unregister takes one reference away and, once no AppID value remains, removes the
 * entry key and any parent keys left empty. _SharedPackInfo drives this from a script section line
 * and tells the caller whether an unregistered package is still in use.
 */
#include "inf/SharedPackages.h"

#include "inf/InfFile.h"
#include "platform/Handles.h"
#include "platform/RuntimeFunctions.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr size_t kKeyPathChars = 264;
constexpr size_t kModuleKeyChars = 520;
constexpr char kVarnexKey[] = "Software\\Varnex";
constexpr char kPackagesKey[] = "Software\\Varnex\\SharedPackages";
constexpr char kInstallerKey[] = "Software\\Varnex\\Installer";
constexpr char kPackagePathValue[] = "Path";

enum class EntryKind
{
    Package,
    Module,
};

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// "Software\Varnex\<kind>\<name>"; false when it does not fit the key-path limit.
bool EntryKeyPath(const char* kindKey, std::string_view name, std::string& path)
{
    // A package "P" becomes Software\Varnex\SharedPackages\P. A path of kKeyPathChars characters
    // or more is refused, which Register and Unregister report as ERROR_FILENAME_EXCED_RANGE.
    path = std::string(kindKey) + "\\" + std::string(name);
    return path.size() < kKeyPathChars;
}

bool EntryKeyPathFor(EntryKind kind, const char* name, std::string& path)
{
    if (kind == EntryKind::Package)
        return EntryKeyPath(kPackagesKey, name, path);
    std::string keyName;
    // A module's key is named by its folded path, so the key name must be made first.
    return SharedModuleKeyName(name, keyName) && EntryKeyPath(kVnSharedModulesKey, keyName, path);
}

// AppID values only: never the unnamed default, and for a package never "Path".
DWORD CountReferences(HKEY key, EntryKind kind, DWORD* count)
{
    *count = 0;
    for (DWORD index = 0;; ++index) {
        // 16384 characters hold the longest value name the registry allows plus its terminator.
        // chars is reset on each pass because RegEnumValueA overwrites it.
        char name[16384] = {};
        DWORD chars = sizeof(name);
        LONG error = RegEnumValueA(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS)
            return static_cast<DWORD>(error);
        if (!*name || (kind == EntryKind::Package && _stricmp(name, kPackagePathValue) == 0))
            continue;
        ++*count;
    }
}

bool HasSubkeys(const char* path, bool orValues)
{
    CHKey key;
    // A key that cannot be opened or queried counts as occupied, so DeleteKeyIfEmpty leaves it
    // alone.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return true;
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return true;
    return subkeys != 0 || (orValues && values != 0);
}

void DeleteKeyIfEmpty(const char* path, bool valuesToo)
{
    if (!HasSubkeys(path, valuesToo))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

void RemoveReleasedKeys(EntryKind kind, const std::string& entryPath)
{
    // The entry key is judged by its subkeys only, so its leftover path value does not keep it;
    // the parent collection key must also have no values.
    DeleteKeyIfEmpty(entryPath.c_str(), false);
    if (kind == EntryKind::Package) {
        DeleteKeyIfEmpty(kPackagesKey, true);
        return;
    }
    DeleteKeyIfEmpty(kVnSharedModulesKey, true);
    // For a module, the Installer key is deleted with all its contents, whatever it holds, before
    // Software\Varnex is removed if it is left empty.
    VnRuntime::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kInstallerKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kInstallerKey);
    DeleteKeyIfEmpty(kVarnexKey, true);
}

DWORD Register(EntryKind kind, const char* name, const char* path, const char* appId)
{
    std::string keyPath;
    if (!EntryKeyPathFor(kind, name, keyPath))
        return ERROR_FILENAME_EXCED_RANGE;
    CHKey key;
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, key.Put(), nullptr);
    if (error != ERROR_SUCCESS)
        return static_cast<DWORD>(error);
    const char* valueName = kind == EntryKind::Package ? kPackagePathValue : nullptr;
    // The size counts the terminator.
    error = RegSetValueExA(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                           static_cast<DWORD>(strlen(path) + 1));
    if (error != ERROR_SUCCESS)
        return static_cast<DWORD>(error);
    DWORD none = 0;
    // The AppID's value is written as 0 each time, so registering again under the same AppID
    // leaves it at one reference rather than adding one.
    return static_cast<DWORD>(
        RegSetValueExA(key.Get(), appId, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&none), sizeof(none)));
}

// Lets go of appId's reference on an open entry; *released when no AppID holds it any more.
DWORD ReleaseReference(HKEY key, EntryKind kind, const char* appId, bool* released)
{
    DWORD count = 0;
    DWORD error = CountReferences(key, kind, &count);
    // If no AppID holds the entry at all, it counts as released so that its keys can be removed.
    if (error != ERROR_SUCCESS || count == 0) {
        *released = error == ERROR_SUCCESS;
        return error;
    }
    *released = false;
    DWORD type = 0;
    DWORD extra = 0;
    DWORD size = sizeof(extra);
    // An AppID value that is missing or is not a DWORD leaves the entry held, and this is not an
    // error.
    if (RegQueryValueExA(key, appId, nullptr, &type, reinterpret_cast<BYTE*>(&extra), &size) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    if (type != REG_DWORD || size != sizeof(extra))
        return ERROR_SUCCESS;
    // The DWORD counts references beyond the first: 2 becomes 1 and the entry stays held, and only
    // 0 removes the value.
    if (extra > 0) {
        --extra;
        return static_cast<DWORD>(
            RegSetValueExA(key, appId, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&extra), sizeof(extra)));
    }
    LONG deleted = RegDeleteValueA(key, appId);
    if (deleted != ERROR_SUCCESS)
        return static_cast<DWORD>(deleted);
    // Counted again after the delete, because another AppID still listed keeps the entry held.
    error = CountReferences(key, kind, &count);
    *released = error == ERROR_SUCCESS && count == 0;
    return error;
}

DWORD Unregister(EntryKind kind, const char* name, const char* appId, BOOL* lastReference)
{
    *lastReference = TRUE;
    std::string keyPath;
    if (!EntryKeyPathFor(kind, name, keyPath))
        return ERROR_FILENAME_EXCED_RANGE;
    // released stays true when the entry key cannot be opened, so a missing entry reports a last
    // reference and its empty parents are still cleared.
    bool released = true;
    DWORD result = ERROR_SUCCESS;
    {
        CHKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.Put()) == ERROR_SUCCESS)
            result = ReleaseReference(key.Get(), kind, appId, &released);
    }
    *lastReference = released ? TRUE : FALSE;
    if (result == ERROR_SUCCESS && released)
        RemoveReleasedKeys(kind, keyPath);
    return result;
}

} // namespace

bool SharedModuleKeyName(const char* path, std::string& name)
{
    // C:\Dir\A.dll becomes c:%dir%a.dll. It is lowered so that case differences share one key, and
    // its backslashes are swapped so the whole path is a single key name rather than a chain of
    // subkeys.
    std::string key = path ? path : "";
    // This limits the folded name alone; EntryKeyPath then limits the full key path to fewer
    // characters.
    if (key.size() >= kModuleKeyChars)
        return false;
    if (!key.empty())
        CharLowerBuffA(key.data(), static_cast<DWORD>(key.size()));
    for (char& c : key)
        if (c == '\\')
            c = '%';
    name = std::move(key);
    return true;
}

DWORD RegisterSharedPackage(const char* packageId, const char* path, const char* appId)
{
    if (IsEmpty(packageId) || IsEmpty(path) || IsEmpty(appId))
        return ERROR_INVALID_PARAMETER;
    return Register(EntryKind::Package, packageId, path, appId);
}

bool HoldsSharedPackage(const char* packageId, const char* appId)
{
    std::string keyPath;
    CHKey key;
    return !IsEmpty(packageId) && !IsEmpty(appId) &&
           EntryKeyPathFor(EntryKind::Package, packageId, keyPath) &&
           RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.Put()) ==
               ERROR_SUCCESS &&
           RegQueryValueExA(key.Get(), appId, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

DWORD RegisterSharedModule(const char* path, const char* appId)
{
    if (IsEmpty(path) || IsEmpty(appId))
        return ERROR_INVALID_PARAMETER;
    return Register(EntryKind::Module, path, path, appId);
}

DWORD UnregisterSharedPackage(const char* packageId, const char* appId, BOOL* lastReference)
{
    if (IsEmpty(packageId) || IsEmpty(appId) || !lastReference)
        return ERROR_INVALID_PARAMETER;
    return Unregister(EntryKind::Package, packageId, appId, lastReference);
}

DWORD UnregisterSharedModule(const char* path, const char* appId, BOOL* lastReference)
{
    if (IsEmpty(path) || IsEmpty(appId) || !lastReference)
        return ERROR_INVALID_PARAMETER;
    return Unregister(EntryKind::Module, path, appId, lastReference);
}

DWORD CInfFile::_SharedPackInfo(const char* key, const char* value, ULONG_PTR context, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_SharedPackInfo()");
    if (IsEmpty(key) || IsEmpty(value)) {
        m_log.Error("Parameters to CInfFile::_SharedPackInfo() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    DWORD result = ERROR_SUCCESS;
    if (context & VN_INSTALL) {
        m_log.Detail("..Trying to register shared package %s with AppID %s. The path to this package is %s",
                     key, m_appId.c_str(), value);
        // Checked before registering, so only a package this AppID did not hold yet joins
        // m_newSharedPackages.
        const bool held = HoldsSharedPackage(key, m_appId.c_str());
        result = RegisterSharedPackage(key, value, m_appId.c_str());
        if (result == ERROR_SUCCESS && !held)
            m_newSharedPackages.emplace_back(key);
    } else {
        result = _UnregisterSharedPackage(key);
    }
    m_log.Detail("CInfFile::_SharedPackInfo() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_UnregisterSharedPackage(const char* packageId)
{
    m_log.Detail("..Trying to unregister shared package %s with AppID %s", packageId, m_appId.c_str());
    BOOL last = TRUE;
    DWORD error = UnregisterSharedPackage(packageId, m_appId.c_str(), &last);
    // A failed unregister does not block the uninstall: the error is logged and success returned.
    if (error != ERROR_SUCCESS) {
        m_log.Warning(
            "..UnregisterSharedPackage failed for shared package %s with AppID %s. Error: %d. We will go "
            "ahead and uninstall this package",
            packageId, m_appId.c_str(), static_cast<int>(error));
        return ERROR_SUCCESS;
    }
    if (last) {
        m_log.Detail(
            "..After unregistering %s, its reference count is 0. We will go ahead and uninstall this package",
            packageId);
        return ERROR_SUCCESS;
    }
    m_log.Warning(
        "..After unregistering %s, its reference count is NOT 0. It is still being referenced by some other "
        "appWe will NOT uninstall this package",
        packageId);
    // Tells the caller that another AppID still holds the package, so it is not uninstalled.
    return VN_SHARED_STILL_REFERENCED;
}
