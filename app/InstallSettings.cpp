// "InstallSettings" of the versioned copy: written and deleted in the 64-bit registry view and, on
// 64-bit Windows, in the 32-bit view too, so that engines of either bitness find it.
#include "app/SelfInstall.h"

#include "platform/Handles.h"
#include "platform/OsInfo.h"
#include "platform/RuntimeFunctions.h"
#include "platform/TextConvert.h"

namespace {

// Pairs a registry view flag with the name used in log lines.
struct VnRegistryView
{
    REGSAM flag;
    const char* name;
};

constexpr VnRegistryView kNativeView{KEY_WOW64_64KEY, "native registry"};
constexpr VnRegistryView kWow64View{KEY_WOW64_32KEY, "32-bit registry view"};

LONG SetText(HKEY key, const char* name, const std::string& text)
{
    // The size counts the terminating null along with the text.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// Only the presence of RegDeleteKeyExW decides whether deletion targets each view or falls back to
// SHDeleteKeyA without view flags.
bool HasViewSpecificDeletion()
{
    CModule loaded;
    return VnRuntime::Resolve(L"advapi32.dll", "RegDeleteKeyExW", &loaded) != nullptr;
}

// The vendor key "Software\Varnex" of one view goes when nothing is left below or in it.
void DeleteVendorKeyIfEmpty(const std::string& key, REGSAM view)
{
    // The parent is the text before the last backslash: "Software\A\B" gives "Software\A". A key
    // with no backslash has no parent to remove.
    const size_t slash = key.rfind('\\');
    if (slash == std::string::npos)
        return;
    const std::string parent = key.substr(0, slash);
    CHKey open;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_READ | view, open.Put()) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 0;
    DWORD values = 0;
    // The parent is deleted only when it has neither subkeys nor values; any failed query keeps
    // it.
    if (RegQueryInfoKeyA(open.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys != 0 || values != 0)
        return;
    // Closed first, so this function's own handle is not open on the key it deletes.
    open.Reset();
    // The result is ignored: a vendor key that stays is not a failure.
    VnRuntime::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, VnToWide(parent, CP_ACP).c_str(), view, 0);
}

} // namespace

BOOL CVnSelfInstall::WriteInstallSettings(const std::string& installDir, const std::string& version)
{
    // The native view comes first; a failure there skips the 32-bit view and returns FALSE.
    if (!WriteInstallSettingsView(kNativeView.flag, kNativeView.name, installDir, version))
        return FALSE;
    // When IsWow64 reports true, the 32-bit view must be written as well for the result to be
    // TRUE.
    if (IsWow64() && !WriteInstallSettingsView(kWow64View.flag, kWow64View.name, installDir, version))
        return FALSE;
    return TRUE;
}

BOOL CVnSelfInstall::WriteInstallSettingsView(REGSAM view, const char* viewName,
                                              const std::string& installDir, const std::string& version)
{
    // Both values go under InstallSettings below the settings key, which is created if it is
    // absent.
    const std::string keyPath = m_settingsKey + "\\InstallSettings";
    CHKey key;
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_WRITE | view, nullptr, key.Put(), nullptr);
    if (error != ERROR_SUCCESS) {
        m_log.Error("RegCreateKeyEx() failed. Error: %d. VnInst install dir not set in %s",
                    static_cast<int>(error), viewName);
        return FALSE;
    }
    // Writing stops at the first failure, so a failed "Install Dir" leaves "Version" unwritten.
    if ((error = SetText(key.Get(), "Install Dir", installDir)) != ERROR_SUCCESS) {
        m_log.Error("RegSetValue() failed. Error: %d. VnInst install dir not set in %s",
                    static_cast<int>(error), viewName);
        return FALSE;
    }
    if ((error = SetText(key.Get(), "Version", version)) != ERROR_SUCCESS) {
        m_log.Error("RegSetValue() failed. Error: %d. VnInst version not set in %s", static_cast<int>(error),
                    viewName);
        return FALSE;
    }
    return TRUE;
}

BOOL CVnSelfInstall::DeleteInstallSettings()
{
    BOOL deleted;
    // Without view-specific deletion, only the key path itself is deleted, with no view flag.
    if (!HasViewSpecificDeletion()) {
        deleted = DeleteInstallSettingsWithoutViews();
    } else {
        // A view without the key does not keep the other view's key from going.
        deleted = DeleteInstallSettingsView(kNativeView.flag);
        // The 32-bit view is still tried after a native failure. Any failure, including a view
        // that simply lacks the key, makes the result FALSE.
        if (IsWow64() && !DeleteInstallSettingsView(kWow64View.flag))
            deleted = FALSE;
    }
    if (deleted)
        m_log.Detail("Deleted VnInst registry keys");
    return deleted;
}

BOOL CVnSelfInstall::DeleteInstallSettingsView(REGSAM view)
{
    {
        CHKey key;
        // These are the rights RegDeleteTreeA needs to empty the opened key.
        const LONG error = RegOpenKeyExA(
            HKEY_LOCAL_MACHINE, m_settingsKey.c_str(), 0,
            DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view, key.Put());
        // A missing key counts as FALSE, not as success.
        if (error == ERROR_FILE_NOT_FOUND) {
            m_log.Detail("VnInst key not present in registry. No key to delete");
            return FALSE;
        }
        if (error != ERROR_SUCCESS) {
            m_log.Error("RegOpenKeyEx() failed. Error: %d. Unable to delete VnInst registry key",
                        static_cast<int>(error));
            return FALSE;
        }
        // A null subkey empties the opened key but keeps the key itself. A failure here only
        // warns; the deletion below then fails if anything is left.
        const LONG cleared = VnRuntime::RegDeleteTreeA(key.Get(), nullptr);
        if (cleared != ERROR_SUCCESS)
            m_log.Warning("Unable to delete VnInst subkeys and values from registry. Error: %d",
                          static_cast<int>(cleared));
    }
    // The scope above has closed the handle by now. The key is then deleted by path in the chosen
    // view, converted with the ANSI code page.
    const LONG error =
        VnRuntime::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, VnToWide(m_settingsKey, CP_ACP).c_str(), view, 0);
    if (error != ERROR_SUCCESS) {
        m_log.Error("..Unable to delete VnInst InstallSettings key from registry. Error: %d",
                    static_cast<int>(error));
        return FALSE;
    }
    // Only after the settings key is gone can the vendor key be empty.
    DeleteVendorKeyIfEmpty(m_settingsKey, view);
    return TRUE;
}

BOOL CVnSelfInstall::DeleteInstallSettingsWithoutViews()
{
    using SHDeleteKeyAFn = LSTATUS(WINAPI*)(HKEY, LPCSTR);
    CModule shlwapi;
    auto deleteKey = reinterpret_cast<SHDeleteKeyAFn>(
        reinterpret_cast<void*>(VnRuntime::Resolve(L"shlwapi.dll", "SHDeleteKeyA", &shlwapi)));
    // Read at once, so the error left by a failed lookup of SHDeleteKeyA is kept before other
    // calls change it.
    const LONG missing = static_cast<LONG>(GetLastError());
    const std::string settings = m_settingsKey + "\\InstallSettings";
    // InstallSettings goes first; a failure stops before the parent key is touched.
    LONG error = deleteKey ? deleteKey(HKEY_LOCAL_MACHINE, settings.c_str()) : missing;
    if (error != ERROR_SUCCESS) {
        m_log.Detail("SHDeleteKey() failed. Error: %d. Unable to delete VnInst InstallSettings key",
                     static_cast<int>(error));
        return FALSE;
    }
    // Reached only with a non-null deleteKey, since a null one made error nonzero above. This call
    // removes the key together with anything still below it.
    error = deleteKey(HKEY_LOCAL_MACHINE, m_settingsKey.c_str());
    if (error != ERROR_SUCCESS) {
        m_log.Detail("SHDeleteKey() failed. Error: %d. Unable to delete VnInst registry key",
                     static_cast<int>(error));
        return FALSE;
    }
    return TRUE;
}
