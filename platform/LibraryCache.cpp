/*
 * Keeps a process-wide list of loaded libraries keyed by full path, so each path is loaded once
 * and its handle is reused and never freed.
 */
#include "platform/LibraryCache.h"

#include "platform/SystemDll.h"
#include "platform/TextConvert.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

struct CachedLibrary
{
    std::string path;
    HMODULE module;
};

} // namespace

HMODULE VnLoadCachedLibrary(const char* fullPath)
{
    static std::mutex lock;
    static std::vector<CachedLibrary> loaded;
    DWORD error = ERROR_SUCCESS;
    HMODULE module = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Paths match without regard to case; a hit returns at once and leaves the thread's last
        // error untouched.
        for (const CachedLibrary& library : loaded)
            if (lstrcmpiA(library.path.c_str(), fullPath) == 0)
                return library.module;
        module = LoadDllByFullPath(VnToWide(fullPath, CP_ACP).c_str());
        if (module)
            loaded.push_back({fullPath, module});
        else
            error = GetLastError();
    }
    // Set after the lock is released, so the caller reads the load's error, or 0 on success.
    SetLastError(error);
    return module;
}
