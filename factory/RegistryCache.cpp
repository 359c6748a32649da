/*
 * Keeps a scratch copy of registry data for each process under HKEY_CURRENT_USER, in one key per
 * process named after its process id below a shared parent key. Get builds the single instance
 * under a mutex, checking the pointer before and after taking the lock, and registers an atexit
 * teardown that destroys the key and frees the object. SetValue creates ROOT\SUBKEY below the
 * cache key before writing to it. QueryValue and ReadValue open that same path read-only, so a
 * value can only be read back after it has been set.
 */
#include "factory/RegistryCache.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// These are the only root names accepted. They are compared case-insensitively, so "hklm" also
// passes.
constexpr const char* kRoots[] = {"HKCR", "HKCU", "HKLM", "HKU"};

std::mutex g_creation;
// This is read without the lock on the fast path. It stays null after a failed creation, so the
// next Get tries again.
std::atomic<CRegistryCache*> g_cache{nullptr};

void DestroyProcessCache()
{
    // The exchange empties the pointer before the delete, so a second call finds null and does
    // nothing.
    CRegistryCache* cache = g_cache.exchange(nullptr);
    if (!cache)
        return;
    cache->Destroy();
    delete cache;
}

// Maps predefined handles to the names the cache stores data under. Any other handle, including a
// key opened elsewhere, gives null.
const char* RootNameOf(HKEY root)
{
    if (root == HKEY_CLASSES_ROOT)
        return "HKCR";
    if (root == HKEY_CURRENT_USER)
        return "HKCU";
    if (root == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (root == HKEY_USERS)
        return "HKU";
    return nullptr;
}

} // namespace

CRegistryCache* CRegistryCache::Get()
{
    if (CRegistryCache* cache = g_cache.load())
        return cache;
    std::lock_guard<std::mutex> hold(g_creation);
    // This second check runs under the lock, so a thread that waited here gets the cache the first
    // thread stored.
    if (CRegistryCache* cache = g_cache.load())
        return cache;
    static bool teardownRegistered = false;
    // If atexit fails, the flag stays false, and a later Get that reaches this point tries to
    // register again.
    if (!teardownRegistered)
        teardownRegistered = std::atexit(DestroyProcessCache) == 0;
    // For example, process id 4242 gives kParentKey\Cache: 4242. When Create fails, null is stored
    // and returned.
    CRegistryCache* cache =
        Create(std::string(kParentKey) + "\\Cache: " + std::to_string(GetCurrentProcessId()));
    g_cache.store(cache);
    return cache;
}

CRegistryCache* CRegistryCache::Create(std::string keyPath)
{
    // A process that ended without its teardown may have left this key: start empty.
    RegDeleteTreeA(HKEY_CURRENT_USER, keyPath.c_str());
    CRegistryCache* cache = new (std::nothrow) CRegistryCache(std::move(keyPath));
    if (!cache)
        return nullptr;
    // A cache whose key could not be opened is discarded, so a caller never holds one without an
    // open root.
    if (cache->Open() != ERROR_SUCCESS) {
        delete cache;
        return nullptr;
    }
    return cache;
}

CRegistryCache::CRegistryCache(std::string keyPath) : m_keyPath(std::move(keyPath)), m_log("CRegistryCache")
{
}

LONG CRegistryCache::Open()
{
    HKEY key = nullptr;
    // The key is non-volatile and survives a reboot, which is why Create deletes any leftover
    // first. Read and write access lets this handle serve as the parent for both OpenKey and
    // CreateCacheKey.
    LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, m_keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        m_log.Error("Failed to create the cache key: '%s' due to error: '%lu'", m_keyPath.c_str(),
                    static_cast<unsigned long>(result));
        return result;
    }
    // m_root owns the handle from here on and closes it on Reset or destruction.
    m_root.Reset(key);
    return ERROR_SUCCESS;
}

LONG CRegistryCache::Destroy()
{
    m_root.Reset();
    LONG result = RegDeleteTreeA(HKEY_CURRENT_USER, m_keyPath.c_str());
    // A key that is already gone counts as success.
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        m_log.Error("Failed to delete the cache key due to error: '%lu'", static_cast<unsigned long>(result));
        return result;
    }
    // Fails while other preparations keep their caches there.
    RegDeleteKeyA(HKEY_CURRENT_USER, kParentKey);
    return ERROR_SUCCESS;
}

bool CRegistryCache::IsValidRoot(const char* root) const
{
    if (root)
        for (const char* name : kRoots)
            if (_stricmp(root, name) == 0)
                return true;
    m_log.Error("%s is not a valid registry root.", root ? root : "");
    return false;
}

std::string CRegistryCache::KeyOf(const char* root, const char* subkey) const
{
    // Callers check IsValidRoot first, so root is never null here. For example, "HKLM" with
    // "Software\X" gives "HKLM\Software\X", and an empty or null subkey gives just "HKLM".
    std::string path = root;
    if (subkey && *subkey) {
        path += '\\';
        path += subkey;
    }
    return path;
}

LONG CRegistryCache::OpenKey(const std::string& path, CHKey& key)
{
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(m_root.Get(), path.c_str(), 0, KEY_READ, &opened);
    if (result == ERROR_SUCCESS)
        key.Reset(opened);
    return result;
}

LONG CRegistryCache::CreateCacheKey(const std::string& path, CHKey& key)
{
    HKEY created = nullptr;
    LONG result = RegCreateKeyExA(m_root.Get(), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, &created, nullptr);
    if (result != ERROR_SUCCESS) {
        m_log.Error("Unable to create the key in the cache: '%s', due to error: '%lu'", path.c_str(),
                    static_cast<unsigned long>(result));
        return result;
    }
    key.Reset(created);
    return ERROR_SUCCESS;
}

LONG CRegistryCache::CreateKey(const char* root, const char* subkey)
{
    // An unknown root gives 1 before anything in the registry is touched.
    if (!IsValidRoot(root))
        return 1;
    CHKey key;
    // The handle closes when key leaves scope; only whether the key could be created matters.
    return CreateCacheKey(KeyOf(root, subkey), key);
}

LONG CRegistryCache::ValueExists(const char* root, const char* subkey, const char* name, bool* exists)
{
    *exists = false;
    if (!IsValidRoot(root))
        return 1;
    std::string path = KeyOf(root, subkey);
    CHKey key;
    LONG result = OpenKey(path, key);
    // A missing key is logged, but the call still succeeds with exists left false.
    if (result == ERROR_FILE_NOT_FOUND) {
        m_log.Error("Key in the cache: '%s' does not exist.", path.c_str());
        return ERROR_SUCCESS;
    }
    if (result != ERROR_SUCCESS) {
        m_log.Error("Unable to open the key in the cache: '%s', due to error: '%lu'", path.c_str(),
                    static_cast<unsigned long>(result));
        return result;
    }
    result = RegQueryValueExA(key.Get(), name, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        m_log.Error("QueryValue failed for value: '%s' in the cache due to error: '%lu'", name ? name : "",
                    static_cast<unsigned long>(result));
        return result;
    }
    *exists = result == ERROR_SUCCESS;
    m_log.Detail("Value '%s ' %s.", name ? name : "", *exists ? "exists" : "does not exist");
    return ERROR_SUCCESS;
}

LONG CRegistryCache::SetValue(const char* root, const char* subkey, const char* name, DWORD type,
                              const BYTE* data, DWORD size)
{
    if (!IsValidRoot(root))
        return 1;
    CHKey key;
    // Any missing keys along ROOT\SUBKEY are created, and an existing value of that name is
    // overwritten.
    LONG result = CreateCacheKey(KeyOf(root, subkey), key);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegSetValueExA(key.Get(), name, 0, type, data, size);
    if (result != ERROR_SUCCESS)
        m_log.Error("Failed to save the value: '%s' in the cache due to error: '%lu'.", name ? name : "",
                    static_cast<unsigned long>(result));
    return result;
}

LONG CRegistryCache::QueryValue(const char* root, const char* subkey, const char* name, DWORD* type,
                                BYTE* data, DWORD* size)
{
    if (!IsValidRoot(root))
        return 1;
    std::string path = KeyOf(root, subkey);
    CHKey key;
    LONG result = OpenKey(path, key);
    if (result != ERROR_SUCCESS) {
        m_log.Error("Unable to open the key in the cache: '%s', due to error: '%lu'", path.c_str(),
                    static_cast<unsigned long>(result));
        return result;
    }
    result = RegQueryValueExA(key.Get(), name, nullptr, type, data, size);
    // ERROR_MORE_DATA, returned when the buffer is too small and *size has been updated to the
    // needed length, is not logged as a failure.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
        m_log.Error("QueryValue failed for value: '%s' in the cache due to error: '%lu'", name ? name : "",
                    static_cast<unsigned long>(result));
    return result;
}

LONG CRegistryCache::ReadValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data,
                               DWORD* size)
{
    // For example, HKEY_LOCAL_MACHINE becomes "HKLM", and the read then goes through QueryValue
    // like a named root.
    const char* rootName = RootNameOf(root);
    if (!rootName) {
        m_log.Error("0x%lX is not a supported registry root value.",
                    static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(root)));
        return 1;
    }
    return QueryValue(rootName, subkey, name, type, data, size);
}
