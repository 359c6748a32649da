/*
 * Holds the process's single CVnInstModule and registers it as the process settings during static
 * initialization. The code also opens the module's log lazily, copies the module path into caller
 * buffers and resolves the script argument. _DoesFileExist turns a name into a full path,
 * searching when it has no backslash, and sets WorkFile only for an existing file that is not a
 * directory.
 */
#include "app/VnInstModule.h"

#include "platform/Handles.h"

#include <cstring>

namespace {
// Constructed before WinMain runs, like every static object of the process.
CVnInstModule g_module;
// The comma expression runs VnUseProcessSettings during static initialization, after g_module,
// because both are defined in this file in this order.
[[maybe_unused]] const bool g_moduleIsTheSettings = (VnUseProcessSettings(g_module), true);
} // namespace

CVnInstModule& VnModule()
{
    return g_module;
}

const CLogger& CVnInstModule::GetLog()
{
    // Log starts as a default CLogger; the first call replaces it with the "Common" log, and later
    // calls return that same object.
    if (!m_logOpened) {
        Log = CLogger("Common");
        m_logOpened = true;
    }
    return Log;
}

bool CVnInstModule::GetModulePath(char* buffer, size_t size)
{
    // size must leave room for the terminator: a 10-character path needs a buffer of at least 11.
    if (!buffer || ModulePath.size() >= size) {
        GetLog().Error("Unable to copy path from my path \"%s\". Provided buffer size: %d.",
                       ModulePath.c_str(), static_cast<int>(size));
        return false;
    }
    std::memcpy(buffer, ModulePath.c_str(), ModulePath.size() + 1);
    return true;
}

namespace {

// SearchPathA with the standard search order; empty when not found or too long.
std::string SearchForFile(const char* name)
{
    char found[520];
    DWORD length = SearchPathA(nullptr, name, nullptr, sizeof(found), found, nullptr);
    // A length at or above the buffer size means SearchPathA needed more room, and it is treated
    // as not found.
    return length == 0 || length >= sizeof(found) ? std::string() : std::string(found, length);
}

} // namespace

BOOL CVnInstModule::_DoesFileExist(const char* name)
{
    const CLogger& log = GetLog();
    log.SetScriptName(name);
    log.Detail("In _DoesFileExist()");
    if (!name || !*name) {
        log.Error("Parameters to CVnInstModule::_DoesFileExist() are invalid");
        return FALSE;
    }
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    log.Detail("..Checking in Directory: %s.", current);
    log.Detail("..Trying to see if file %s exists", name);

    std::string fullPath;
    // A name with a backslash is used as is; a bare name that the search misses falls back to
    // itself, relative to the current directory.
    if (std::strchr(name, '\\')) {
        fullPath = name;
        log.Detail("..Input file name is already a path. Setting the fullpath to: %s", fullPath.c_str());
    } else {
        log.Warning("..Filename %s does not contain a path. Trying to find the path", name);
        fullPath = SearchForFile(name);
        if (!fullPath.empty()) {
            log.Detail("..SearchPath() found the path. Full Path: %s", fullPath.c_str());
        } else {
            fullPath = name;
            log.Error("..SearchPath() could not find the path. Setting the fullpath to: %s",
                      fullPath.c_str());
        }
    }

    WIN32_FIND_DATAA data;
    CFindHandle find(FindFirstFileA(fullPath.c_str(), &data));
    if (!find) {
        log.Error("File %s does not exist", fullPath.c_str());
        return FALSE;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        log.Error("The file is %s actually a directory. Error.", fullPath.c_str());
        log.Detail("_DoesFileExist() returns FALSE");
        return FALSE;
    }
    WorkFile = fullPath;
    log.Detail("..File is valid and exists. Setting working file to %s", WorkFile.c_str());
    log.Detail("_DoesFileExist() returns TRUE");
    return TRUE;
}
