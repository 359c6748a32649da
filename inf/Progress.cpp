/*
 * Divides the script's progress range into command, sub-INF and file steps with clamped
 * arithmetic, and wires up an optional progress DLL. Script keys are read in order. DLLPATH must
 * come before EVNT_PROGRESS and EVNT_REBOOT, since those handlers are looked up in the DLL it
 * loaded. ReportProgress and FireRebootEvent then call whichever handlers were found.
 */
#include "inf/Progress.h"
#include "inf/ModuleGate.h"

#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"

#include <atomic>
#include <cstring>

namespace VnProgress {

namespace {

// One position shared by every file queue in the process; atomic because sub-INF queues can run
// concurrently.
std::atomic<DWORD> g_filePosition{0};

} // namespace

// Start 0, end 100 and 3 lines give 33. Zero or negative lines count as 1, and end <= start gives
// 0.
DWORD CommandIncrement(DWORD start, DWORD end, LONG lines)
{
    if (end <= start)
        return 0;
    DWORD count = lines > 0 ? static_cast<DWORD>(lines) : 1;
    return (end - start) / count;
}

// Position 90, step 20 and limit 100 give 100. The comparison with limit - position avoids
// overflow of position + step, and a position already past limit is pulled back to it.
DWORD Advance(DWORD position, DWORD step, DWORD limit)
{
    if (position >= limit)
        return limit;
    return step >= limit - position ? limit : position + step;
}

DWORD CommandLimit(const VnInfProgress& progress)
{
    return Advance(progress.position, progress.increment, progress.end);
}

// An increment of 33 over 2 sub-INFs gives a share of 16 each. The cursor starts at the command's
// position.
void BeginSubInfs(VnInfProgress& progress, LONG lines)
{
    progress.subInfShare = progress.increment / (lines > 0 ? static_cast<DWORD>(lines) : 1);
    progress.subInfCursor = progress.position;
}

// Ranges follow one another. Once the cursor reaches the command's limit, every later range is
// empty, [limit, limit].
Range NextSubInf(VnInfProgress& progress)
{
    DWORD limit = CommandLimit(progress);
    Range range{progress.subInfCursor, Advance(progress.subInfCursor, progress.subInfShare, limit)};
    progress.subInfCursor = range.end;
    return range;
}

void BeginFileQueue(const VnInfProgress& progress)
{
    g_filePosition = progress.position;
}

// An increment of 30 over 4 files gives a step of 7. On failure compare_exchange_weak reloads
// current, so next is recomputed from the value another queue wrote; a spurious failure just
// loops.
DWORD AdvanceFile(const VnInfProgress& progress, DWORD files)
{
    DWORD step = progress.increment / (files ? files : 1);
    DWORD limit = CommandLimit(progress);
    DWORD current = g_filePosition.load();
    DWORD next = Advance(current, step, limit);
    // Concurrent queues of async sub-INFs share the position; the last writer's step counts once.
    while (!g_filePosition.compare_exchange_weak(current, next))
        next = Advance(current, step, limit);
    return next;
}

} // namespace VnProgress

// Keys are matched without case, and unknown keys are ignored. After the parameters pass the
// check, the result is success even when loading fails.
DWORD CInfFile::_ReadProgressDLLInfo(const char* key, const char* value, ULONG_PTR, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_ReadProgressDLLInfo()");
    if (!key || !*key || !value || !*value) {
        m_log.Error("Parameters to CInfFile::_ReadProgressDLLInfo() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    if (_stricmp(key, "DLLPATH") == 0) {
        _LoadProgressDll(value);
    } else if (_stricmp(key, "EVNT_PROGRESS") == 0) {
        _LoadProgressHandler(value);
    } else if (_stricmp(key, "EVNT_REBOOT") == 0) {
        _LoadRebootHandler(value);
    }
    m_log.Detail("CInfFile::_ReadProgressDLLInfo() returns %d", 0);
    return ERROR_SUCCESS;
}

// Returns false when the full path cannot be built or the joined path reaches MAX_PATH.
bool CInfFile::_GetProgressDllPath(const char* value, std::string& path)
{
    if (strchr(value, '\\')) {
        m_log.Detail("..%s specifies full path. We will load this directly", value);
        // "sub\p.dll" or "\p.dll" is taken from the current folder or drive, once, here.
        return VnPath::Full(value, path);
    }
    // Never the temporary folder: a run as SYSTEM has the machine's, where every user creates files.
    if (m_workingFolder.empty()) {
        m_log.Warning("..%s is not a full path, and this run has no working folder to load it from", value);
        return false;
    }
    m_log.Detail("..%s is not a full path. We will load this from the working folder %s", value,
                 m_workingFolder.c_str());
    path = VnPath::Join(m_workingFolder, value);
    m_log.Detail("..Loading DLL from path %s", path.c_str());
    return path.size() < MAX_PATH;
}

// A previous handle is dropped from m_progressDll, but its module stays held in m_progressModules.
// The library is loaded from checked.Path(), the file HoldGatedModule holds, not from path.
void CInfFile::_LoadProgressDll(const char* value)
{
    if (m_progressDll) {
        m_log.Detail("..We already seem to have a progress DLL handle (%x). Freeing it",
                     static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_progressDll)));
        m_progressDll = nullptr;
    }
    m_log.Detail("..Getting existing progress DLL handle by loading DLL %s", value);
    std::string path;
    if (!_GetProgressDllPath(value, path)) {
        m_log.Warning(
            "..Could not build a path for the progress DLL %s. Progress will not be reported to anyone",
            value);
        return;
    }
    CHeldFile checked;
    std::string used;
    if (HoldGatedModule(m_log, path.c_str(), _ModuleCopyFolder(), checked, used) != ERROR_SUCCESS)
        return;
    CModule module(LoadDllByFullPath(checked.Path().c_str()));
    if (!module) {
        if (strchr(value, '\\'))
            m_log.Warning(
                "..Could not load library %s. Error Code: %d. Progress will not be reported to anyone",
                path.c_str(), static_cast<int>(GetLastError()));
        else
            m_log.Warning("..Could not load library %s. Error: %d. Progress will not be reported to anyone",
                          path.c_str(), static_cast<int>(GetLastError()));
        return;
    }
    // Ownership moves into m_progressModules, which keeps the DLL loaded while its handlers may be
    // called.
    m_progressDll = module.Get();
    m_progressModules.push_back(std::move(module));
}

// Looked up in the current progress DLL. If the lookup fails, m_progressCallback is null and
// ReportProgress does nothing.
void CInfFile::_LoadProgressHandler(const char* name)
{
    if (!m_progressDll) {
        m_log.Warning(
            "..The progress DLL is not loaded yet. Cannot load progres notifications event handler %s", name);
        return;
    }
    m_log.Detail("..Trying to load progress notifications event handler %s", name);
    m_progressCallback = GetProc<VnProgressCallback>(m_progressDll, name);
    if (m_progressCallback)
        m_log.Detail("..Successfully loaded progress event handler %s", name);
    else
        m_log.Warning(
            "..Could not load progress event handler. Will not report progress to anyone. Error: %d",
            static_cast<int>(GetLastError()));
}

void CInfFile::_LoadRebootHandler(const char* name)
{
    if (!m_progressDll) {
        m_log.Warning(
            "..The progress DLL is not loaded yet. Cannot load reboot notification event handler %s", name);
        return;
    }
    m_log.Detail("..Trying to load reboot notification event handler %s", name);
    m_rebootCallback = GetProc<VnRebootCallback>(m_progressDll, name);
    if (m_rebootCallback)
        m_log.Detail("..Successfully loaded reboot event handler %s", name);
    else
        m_log.Warning("..Could not load reboot event handler. Will not report a reboot required via handler "
                      "(process will still exit with proper exit code). Error: %d",
                      static_cast<int>(GetLastError()));
}

void CInfFile::ReportProgress(DWORD percent)
{
    if (!m_progressCallback)
        return;
    // The value is capped at the script's end: 120 with an end of 100 reports 100.
    DWORD reported = percent < m_progress.end ? percent : m_progress.end;
    m_progressCallback(m_appId.c_str(), reported);
    m_log.Detail("Reporting progress at %u percent", static_cast<unsigned>(reported));
}

void CInfFile::FireRebootEvent(DWORD installType)
{
    // Fires only after an uninstall or when the result requires a reboot, and only if a handler
    // was found.
    if (!m_rebootCallback || !((installType & VN_UNINSTALL) || m_result == VNINF_REBOOT_REQUIRED))
        return;
    m_log.Detail(
        "Calling an external reboot event because we have either finished un-installing or we have a "
        "reboot required for the install");
    m_rebootCallback(m_appId.c_str());
}
