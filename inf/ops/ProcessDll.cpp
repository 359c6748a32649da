/*
 * Runs functions that an INF section names in custom DLLs. _ProcessDLL hands each line of the
 * section to _CallCustomDLLFn through _BrowseSection. That method forms the DLL's full path and
 * has HoldGatedModule check and hold the file, which gives the path to load. It then loads the DLL
 * from its own folder, calls the export the value names with the install type, and feeds the
 * returned value to SetResult. The current folder is process-wide, so LoadFromItsFolder puts it
 * back whenever the earlier folder could be read whole.
 */
#include "inf/InfFile.h"

#include "inf/ModuleGate.h"
#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"

namespace {

// The exported function of a custom DLL: three null arguments, then the install type flags.
using VnCustomDllFunction = DWORD(WINAPI*)(DWORD, DWORD, DWORD, DWORD);

// The libraries next to the DLL are found through the load's search flags (LoadDllByFullPath), which
// leave the current folder out; the current folder is still the DLL's own while it loads, as the
// DLLs written for this engine expect.
HMODULE LoadFromItsFolder(const std::string& path, const std::wstring& checked, DWORD* error)
{
    // GetCurrentDirectoryA returns 0 on failure, or the size it needs when the folder does not
    // fit, so restore is set only when the saved text is complete.
    char previous[MAX_PATH] = {};
    DWORD length = GetCurrentDirectoryA(sizeof(previous), previous);
    bool restore = length != 0 && length < sizeof(previous);
    std::string folder(VnPath::Parent(path));
    // A bare drive such as C: names that drive's current folder, not its root, so a backslash is
    // added.
    if (!folder.empty() && folder.back() == ':')
        folder += '\\';
    SetCurrentDirectoryA(folder.c_str());
    HMODULE module = LoadDllByFullPath(checked.c_str());
    *error = module ? ERROR_SUCCESS : GetLastError();
    // The load error was taken before this call, which can change the last error.
    if (restore)
        SetCurrentDirectoryA(previous);
    return module;
}

} // namespace

DWORD CInfFile::_ProcessDLL(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ProcessDLL()");
    // A zero installType is refused because it becomes the argument passed to each DLL function.
    if (!section || !*section || !installType) {
        m_log.Error("Parameters to CInfFile::_ProcessDLL() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to call custom DLLs under section [%s]", section);
    DWORD result = _BrowseSection(section, &CInfFile::_CallCustomDLLFn, installType);
    m_log.Detail("CInfFile::_ProcessDLL() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_CallCustomDLLFn(const char* key, const char* value, ULONG_PTR context, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_CallCustomDLLFn()");
    if (!key || !*key || !value || !*value) {
        m_log.Error("Parameters to CInfFile::_CallCustomDLLFn() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to call function %s in DLL %s", value, key);
    std::string path;
    if (!VnPath::Full(key, path)) {
        m_log.Error("Unable to call custom DLL function %s. The path %s is invalid or too long", value, key);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    CHeldFile checked;
    std::string used;
    // used may differ from path, and is what gets loaded. Any refusal by the gate is reported as
    // ERROR_ACCESS_DENIED.
    if (HoldGatedModule(m_log, path.c_str(), _ModuleCopyFolder(), checked, used) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;

    DWORD error = ERROR_SUCCESS;
    CModule module(LoadFromItsFolder(used, checked.Path(), &error));
    if (!module) {
        m_log.Error("Unable to call custom DLL function %s. LoadLibrary(%s) failed. Error: %d", value,
                    path.c_str(), static_cast<int>(error));
        // A zero error would read as success to the walk, so a fixed failure code is returned
        // instead.
        return error ? error : ERROR_MOD_NOT_FOUND;
    }
    auto function = GetProc<VnCustomDllFunction>(module.Get(), value);
    if (!function) {
        error = GetLastError();
        m_log.Error("Could not get address of procedure %s in DLL %s. Error: %d", value, path.c_str(),
                    static_cast<int>(error));
        return error ? error : ERROR_PROC_NOT_FOUND;
    }
    DWORD returned = function(0, 0, 0, static_cast<DWORD>(context));
    SetResult(returned);
    m_log.Detail("..CustomDLL (%s) returns %d", value, static_cast<int>(returned));
    m_log.Detail("CInfFile::_CallCustomDLLFn() returns 0");
    // Detach takes the module out of CModule, so it is freed only here and a failure can be
    // logged. The line succeeds either way.
    if (!FreeLibrary(module.Detach()))
        m_log.Warning("Failed to free library: %s. Possible resource leak.", path.c_str());
    return ERROR_SUCCESS;
}
