#pragma once
#include "log/Logger.h"
#include "platform/Handles.h"

#include <windows.h>

#include <string>

// The scratch registry of a factory preparation. "AddReg" data goes under ROOT\SUBKEY below the
// cache's own key, ROOT being the script's root name ("HKCR", "HKCU", "HKLM", "HKU"), and later
// registry reads of the run are answered from there. One cache per process, under
// HKEY_CURRENT_USER "Software\Varnex Factory Prep\Cache: <process id>"; only that key is removed when
// the process ends, so parallel preparations keep theirs.
class CRegistryCache
{
public:
    // The process's cache, created once on first use (also when threads race for it); null when its
    // key cannot be created.
    static CRegistryCache* Get();
    // A cache on a fresh key at HKEY_CURRENT_USER\keyPath, whatever an ended process of the same id
    // left there removed; null when the key cannot be created.
    static CRegistryCache* Create(std::string keyPath);

    // A cache at HKEY_CURRENT_USER\keyPath; Open creates or opens the key.
    explicit CRegistryCache(std::string keyPath);
    LONG Open();
    // Closes the key and deletes it with everything below it, then its parent when nothing is left there.
    LONG Destroy();
    const std::string& KeyPath() const { return m_keyPath; }

    bool IsValidRoot(const char* root) const;
    LONG CreateKey(const char* root, const char* subkey);
    // A missing key or value is no error: exists is false and the result 0.
    LONG ValueExists(const char* root, const char* subkey, const char* name, bool* exists);
    LONG SetValue(const char* root, const char* subkey, const char* name, DWORD type, const BYTE* data,
                  DWORD size);
    // As RegQueryValueExA: a null data asks for the size.
    LONG QueryValue(const char* root, const char* subkey, const char* name, DWORD* type, BYTE* data,
                    DWORD* size);
    // The same for a predefined root handle (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
    // HKEY_USERS); any other handle gives 1.
    LONG ReadValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data, DWORD* size);

    // The key path every cache of this process family lives under.
    static constexpr const char* kParentKey = "Software\\Varnex Factory Prep";

private:
    std::string KeyOf(const char* root, const char* subkey) const;
    LONG OpenKey(const std::string& path, CHKey& key);
    LONG CreateCacheKey(const std::string& path, CHKey& key);

    std::string m_keyPath;
    CHKey m_root;
    CLogger m_log;
};
