/*
 * Registers or unregisters the COM modules a script lists. _ReadActiveXComponent collects each
 * listed entry into m_ocxList. _InstallOcx acts on a path only when one of those entries names it,
 * and it picks the way to register by the file's extension. A DLL's own export is called, or
 * regsvr32 is run when the DLL will not load in this process, and an EXE is run with a switch. A
 * registration at the restart is instead written as a cleanup entry by _ScheduleRegistration.
 * Unless the process allows long paths, the module's short path is what gets loaded or run, and
 * the entry is erased from the list only after success.
 */
#include "inf/InfFile.h"
#include "inf/ModuleGate.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/ProcessSettings.h"
#include "platform/SystemDll.h"
#include "platform/SystemPrograms.h"
#include "platform/TextConvert.h"

#include <objbase.h>

#include <algorithm>
#include <cctype>

namespace {

// Returned by a server that finds its registration keys missing; a retry by the long path can help.
constexpr HRESULT kServerKeysMissing = static_cast<HRESULT>(0x80040153);

using RegistrationExport = HRESULT(STDAPICALLTYPE*)();

// What a path's extension makes it. None makes _InstallOcx fail with ERROR_INVALID_PARAMETER.
enum class ModuleKind
{
    None,
    Dll,
    Exe
};

// Lowers byte by byte with std::tolower; each byte is passed as unsigned char so a byte above 127
// does not reach tolower as a negative value.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The entry names the path when it is the path's last whole components: "foo.ocx" names
// C:\App\foo.ocx but not C:\App\xfoo.ocx, "App\foo.ocx" names C:\App\foo.ocx.
bool EntryNamesPath(const std::string& lowerEntry, const std::string& lowerPath)
{
    // An empty entry never matches, and an entry longer than the path cannot be its tail.
    if (lowerEntry.empty() || lowerEntry.size() > lowerPath.size())
        return false;
    // For "foo.ocx" (7) in "c:\app\foo.ocx" (14), start is 7 and path[6] is '\\', so it matches;
    // in "c:\app\xfoo.ocx", start is 8 and path[7] is 'x', so it does not. An entry that begins
    // with '\\' carries its own boundary.
    size_t start = lowerPath.size() - lowerEntry.size();
    if (lowerPath.compare(start, lowerEntry.size(), lowerEntry) != 0)
        return false;
    return start == 0 || lowerPath[start - 1] == '\\' || lowerEntry.front() == '\\';
}

// Decided by the file name's extension, so that a folder named like a module does not count.
ModuleKind KindOf(const std::string& path)
{
    // rfind takes the last dot, so "a.ocx.dll" counts as ".dll". A name with no dot gets an empty
    // extension and so is None.
    std::string name = Lower(std::string(VnPath::FileName(path)));
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (extension == ".dll" || extension == ".ocx")
        return ModuleKind::Dll;
    if (extension == ".exe")
        return ModuleKind::Exe;
    return ModuleKind::None;
}

// Uses two calls. The first, with no buffer, returns the size needed including the terminator; the
// second returns the length without it. A second result that is not below size means the buffer no
// longer fits. On failure shortPath may already hold the padded buffer, so callers must not use
// it.
DWORD ShortPathOf(const std::string& path, std::string& shortPath)
{
    DWORD size = GetShortPathNameA(path.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError();
    shortPath.assign(size, '\0');
    DWORD length = GetShortPathNameA(path.c_str(), shortPath.data(), size);
    if (length == 0 || length >= size)
        return length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    shortPath.resize(length);
    return ERROR_SUCCESS;
}

HMODULE LoadModule(const std::string& path)
{
    // Paths here are ANSI strings, so they are widened with the active code page before loading.
    return LoadDllByFullPath(VnToWide(path, CP_ACP).c_str());
}

} // namespace

// Called per script line with the line's key, stored as written; duplicates are kept. The other
// parameters are unused.
DWORD CInfFile::_ReadActiveXComponent(const char* key, const char*, ULONG_PTR, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_ReadActiveXComponent()");
    if (!key || !*key) {
        m_log.Error("Parameters to CInfFile::_ReadActiveXComponent() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Internally saving filepath: %s", key);
    m_ocxList.emplace_back(key);
    m_log.Detail("CInfFile::_ReadActiveXComponent() returns 0");
    return ERROR_SUCCESS;
}

// Matching ignores case; the first entry that names the path wins, and end() means the path is not
// listed.
std::vector<std::string>::iterator CInfFile::_FindOcxEntry(const std::string& path)
{
    std::string lowerPath = Lower(path);
    return std::find_if(m_ocxList.begin(), m_ocxList.end(),
                        [&](const std::string& entry) { return EntryNamesPath(Lower(entry), lowerPath); });
}

DWORD CInfFile::_InstallOcx(const char* path, BOOL registerModule, BOOL onRestart)
{
    m_log.Detail("In CInfFile::_InstallOcx()");
    if (!path || !*path) {
        m_log.Error("Parameters to CInfFile::_InstallOcx() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    // A module the script did not list is left alone and still counts as success.
    auto entry = _FindOcxEntry(path);
    if (entry == m_ocxList.end())
        return ERROR_SUCCESS;
    // A module's registration may write beside it.
    m_targetFolders.Forget(path);
    m_log.Detail("Trying to (un)register module: %s. This is a %s. This is supposed to be %s", path,
                 registerModule ? "Install" : "Uninstall",
                 onRestart ? "delayed until reboot" : "done immediately");
    ModuleKind kind = KindOf(path);
    if (kind == ModuleKind::None) {
        m_log.Warning("%s has none of DLL, OCX or EXE extention", path);
        return ERROR_INVALID_PARAMETER;
    }
    std::string modulePath = path;
    // modulePath is what gets loaded or run; the long path is kept for the unregistration retry in
    // _RegisterDll.
    if (!VnProcessSettings().LongPath) {
        if (DWORD error = ShortPathOf(path, modulePath); error != ERROR_SUCCESS) {
            m_log.Error("Unable to (un)register module %s - ::GetShortPathName() failed. Error: %d", path,
                        static_cast<int>(error));
            return error;
        }
    }
    DWORD result = ERROR_SUCCESS;
    // Held through the registration: regsvr32 or the server itself loads it by name meanwhile. A
    // registration at the restart is checked by the cleanup run, when the file is in its place. Never
    // from a copy, since the registration records the module's own path: one whose folder others can
    // write is refused, and at the restart not recorded.
    CHeldFile checked;
    std::string used;
    // Only a registration is scheduled. An unregistration asked for at the restart takes the
    // immediate branches below.
    if (registerModule && onRestart)
        result = RefuseWritableFolder(m_log, path, "a registration at the restart")
                     ? static_cast<DWORD>(ERROR_ACCESS_DENIED)
                     : _ScheduleRegistration(modulePath, kind == ModuleKind::Dll);
    else if (HoldGatedModule(m_log, path, std::string(), checked, used) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    else if (kind == ModuleKind::Dll)
        result = _RegisterDll(modulePath, path, registerModule);
    else
        result = _RegisterExe(modulePath, registerModule);
    // A failed module stays listed. For a scheduled one, success means that the cleanup entry was
    // written.
    if (result == ERROR_SUCCESS)
        m_ocxList.erase(entry);
    return result;
}

// A DLL is scheduled as the system regsvr32 with "/s \"path\"", and an EXE as the module itself
// with "-regserver". Both are written through m_cleanup under m_appId. With no m_cleanup the
// result is ERROR_INVALID_PARAMETER.
DWORD CInfFile::_ScheduleRegistration(const std::string& path, bool isDll)
{
    if (path.find('\\') == std::string::npos) {
        m_log.Error("Unable to (un)register module - could not extract file name from %s", path.c_str());
        return ERROR_INVALID_PARAMETER;
    }
    // The cleanup run starts it as SYSTEM: the system's own regsvr32, never one found by its bare name.
    std::string program = path;
    if (isDll && !VnRegsvr32Path(false, program)) {
        m_log.Error("Unable to register module %s on restart: the path of regsvr32.exe is unknown. Error: %d",
                    path.c_str(), static_cast<int>(GetLastError()));
        return ERROR_PATH_NOT_FOUND;
    }
    const std::string arguments =
        VnCleanupEntry::Run({}, isDll ? "/s \"" + path + "\"" : std::string("-regserver")).Value();
    m_log.Detail("..Running process %s with command line %s on restart", program.c_str(), arguments.c_str());
    DWORD error = m_cleanup ? m_cleanup->AddEntry(m_appId.c_str(), program.c_str(), arguments.c_str())
                            : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    if (error != ERROR_SUCCESS) {
        m_log.Error("Could not write %s = %s to cleanup.ini. Error: %d", program.c_str(), arguments.c_str(),
                    static_cast<int>(error));
        return error;
    }
    m_log.Detail("Successfully wrote %s = %s to cleanup.ini", program.c_str(), arguments.c_str());
    m_log.Detail("Erase %s from m_ocxList", path.c_str());
    return ERROR_SUCCESS;
}

// Loads the module at path and calls DllRegisterServer or DllUnregisterServer. A module that fails
// with ERROR_BAD_EXE_FORMAT goes to regsvr32 instead. A failed HRESULT is returned cast to DWORD.
DWORD CInfFile::_RegisterDll(const std::string& path, const std::string& longPath, BOOL registerModule)
{
    const char* exportName = registerModule ? "DllRegisterServer" : "DllUnregisterServer";
    CModule module(LoadModule(path));
    if (!module) {
        DWORD error = GetLastError();
        if (error == ERROR_BAD_EXE_FORMAT)
            return _RegisterWithRegsvr32(path, registerModule);
        m_log.Error("LoadLibrary(%s) failed in _InstallOcx(). Error: %d", path.c_str(),
                    static_cast<int>(error));
        // GetLastError can be 0 here; ERROR_MOD_NOT_FOUND keeps a failed load from reading as
        // success.
        return error ? error : ERROR_MOD_NOT_FOUND;
    }
    m_log.Detail("Successfully loaded library %s", path.c_str());
    HRESULT result = _CallRegistrationExport(module.Get(), exportName, path);
    // The module is freed here, with any failure logged, before a retry loads the long path.
    if (!FreeLibrary(module.Detach()))
        m_log.Warning("Failed to free library: %s. Possible resource leak.", path.c_str());
    // Only an unregistration that reports missing keys is retried, once, with the long path
    // instead of the short one.
    if (!registerModule && result == kServerKeysMissing) {
        m_log.Warning("There was an error in the call. Error: %x. Trying again with long path",
                      static_cast<unsigned>(result));
        CModule retry(LoadModule(longPath));
        if (!retry) {
            DWORD error = GetLastError();
            m_log.Error("LoadLibrary(%s) failed for unregistration. Error: %d", longPath.c_str(),
                        static_cast<int>(error));
            return error ? error : ERROR_MOD_NOT_FOUND;
        }
        result = _CallRegistrationExport(retry.Get(), exportName, longPath);
    }
    // result is the retry's result when one ran, else the first call's.
    if (FAILED(result)) {
        m_log.Error("There was an error when trying to (un)register module %s. Error: %x", path.c_str(),
                    static_cast<unsigned>(result));
        return static_cast<DWORD>(result);
    }
    m_log.Detail("Registration was successful. Erase %s from m_ocxList", path.c_str());
    return ERROR_SUCCESS;
}

// Returns E_FAIL when the export is missing. Otherwise it returns the export's HRESULT unchanged.
HRESULT CInfFile::_CallRegistrationExport(HMODULE module, const char* exportName, const std::string& path)
{
    auto function = GetProc<RegistrationExport>(module, exportName);
    if (!function) {
        m_log.Error("Could not get procedure %s address in module %s. Error: %d", exportName, path.c_str(),
                    static_cast<int>(GetLastError()));
        return E_FAIL;
    }
    m_log.Detail("Successfully got procedure %s address. Calling this function", exportName);
    // COM is initialized on this thread around the call. Both S_OK and S_FALSE succeed and need a
    // matching CoUninitialize; a failed initialization (for example another apartment mode) gets
    // none.
    HRESULT initialized = CoInitialize(nullptr);
    HRESULT result = function();
    if (SUCCEEDED(initialized))
        CoUninitialize();
    return result;
}

// Runs regsvr32 silently and waits for it. A nonzero exit code is returned as the error, and a
// failure to run it returns that error.
DWORD CInfFile::_RegisterWithRegsvr32(const std::string& path, BOOL registerModule)
{
    // A module of the other architecture: the native regsvr32 loads it in a process of its own. A bare
    // "regsvr32.exe" would be looked for in the current folder first.
    std::string program;
    // m_is64BitWindows() selects which system regsvr32 path is used.
    if (!VnRegsvr32Path(m_is64BitWindows(), program)) {
        DWORD error = VnLastErrorOr(ERROR_PATH_NOT_FOUND);
        m_log.Error("GetWindowsDirectory failed. Not running regsvr32.exe by its bare name. Error: %d",
                    static_cast<int>(error));
        return error;
    }
    // Unregistering "C:\A\x.dll" gives /s /u "C:\A\x.dll"; registering gives /s followed by two
    // spaces and the quoted path.
    std::string arguments = std::string("/s ") + (registerModule ? "" : "/u") + " \"" + path + "\"";
    m_log.Detail("Executing %s with command line %s", program.c_str(), arguments.c_str());
    DWORD exitCode = 0;
    if (DWORD error = _CreateProcessAndWait(program.c_str(), arguments.c_str(), TRUE, &exitCode, TRUE);
        error != ERROR_SUCCESS) {
        m_log.Error("Failed while executing %s with command line %s. Error: %d", program.c_str(),
                    arguments.c_str(), static_cast<int>(error));
        return error;
    }
    if (exitCode != 0) {
        m_log.Error(
            "There was an error in the call when executing regsvr32.exe with command line %s. Error: %d",
            arguments.c_str(), static_cast<int>(exitCode));
        return exitCode;
    }
    m_log.Detail("Execution was successful. Erasing %s from m_ocxList", path.c_str());
    return ERROR_SUCCESS;
}

// Runs the module itself with -regserver or -unregserver and waits. A nonzero exit code becomes
// the returned error.
DWORD CInfFile::_RegisterExe(const std::string& path, BOOL registerModule)
{
    const char* parameter = registerModule ? "-regserver" : "-unregserver";
    m_log.Detail("Executing %s with command line %s", path.c_str(), parameter);
    DWORD exitCode = 0;
    DWORD error = _CreateProcessAndWait(path.c_str(), parameter, TRUE, &exitCode, FALSE);
    if (error == ERROR_SUCCESS && exitCode != 0)
        error = exitCode;
    if (error != ERROR_SUCCESS) {
        m_log.Error("Failed while executing %s with parameter %s. Error: %d", path.c_str(), parameter,
                    static_cast<int>(error));
        return error;
    }
    m_log.Detail("Execution was successful. Erasing %s from m_ocxList", path.c_str());
    return ERROR_SUCCESS;
}
