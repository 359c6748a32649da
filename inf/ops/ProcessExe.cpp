#include "inf/InfFile.h"

#include "cleanup/CleanupProgram.h"
#include "cleanup/RunExclusion.h"
#include "inf/ModuleGate.h"
#include "inf/ops/ExitCodes.h"
#include "platform/Path.h"
#include "platform/ProgramLaunch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxRestartValue = 511;

bool IsText(const VnText& field, const char* text)
{
    return field && strcmp(field.get(), text) == 0;
}

const char* OrEmpty(const VnText& field)
{
    return field ? field.get() : "";
}

struct ExitCodeChecks
{
    std::vector<std::int32_t> success;
    std::vector<std::int32_t> reboot;
    std::vector<std::int32_t> critical;
};

bool Contains(const std::vector<std::int32_t>& codes, DWORD exitCode)
{
    return std::find(codes.begin(), codes.end(), static_cast<std::int32_t>(exitCode)) != codes.end();
}

} // namespace

DWORD CInfFile::_ProcessEXE(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ProcessEXE()");
    if (!section || !*section || !installType) {
        m_log.Error("Parameters to CInfFile::_ProcessEXE() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to call custom EXEs under section [%s]", section);
    DWORD result = _BrowseSection(section, &CInfFile::_RunExecutable, installType);
    m_log.Detail("CInfFile::_ProcessEXE() returns %d", static_cast<int>(result));
    return result;
}

// The codes of one exit-code field, each accepted one logged.
static std::vector<std::int32_t> ReadCodes(const CLogger& log, const VnText& field, const char* kind)
{
    if (!field)
        return {};
    VnExitCodeList list = VnParseExitCodeList(field.get());
    for (std::int32_t code : list.codes)
        log.Detail("..Found valid %s return code setting: %d", kind, static_cast<int>(code));
    for (const std::string& item : list.rejected)
        log.Warning("..Ignoring %s return code setting '%s': not a number", kind, item.c_str());
    return list.codes;
}

// The line result for an exit code checked against the lists; *scriptResult is what the script's
// result must rise to (success leaves it alone).
static DWORD JudgeExitCode(const CLogger& log, const char* path, DWORD exitCode, const ExitCodeChecks& checks,
                           DWORD* scriptResult)
{
    int code = static_cast<int>(exitCode);
    *scriptResult = VNINF_SUCCESS;
    if (Contains(checks.success, exitCode)) {
        log.Detail("..Executable ran successfully. Return code: %d", code);
        return ERROR_SUCCESS;
    }
    if (Contains(checks.reboot, exitCode)) {
        log.Warning(
            "REBOOT REQUIRED: Executable %s execution requires reboot. Return code: %d. Trigger required "
            "reboot for this installation",
            path, code);
        *scriptResult = VNINF_REBOOT_REQUIRED;
        return ERROR_SUCCESS;
    }
    if (Contains(checks.critical, exitCode)) {
        log.Critical(
            "CRITICAL FAIL: Executable %s execution has failed in a critical manner. Return code: %d. "
            "Trigger required reboot for this failure",
            path, code);
        *scriptResult = VNINF_CRITICAL_FAILURE;
        return ERROR_SUCCESS;
    }
    log.Error("..Executable %s execution failed. Return code: %d. Trigger full install failure", path, code);
    *scriptResult = VNINF_FAILURE;
    return ERROR_INVALID_PARAMETER;
}

DWORD CInfFile::_RunExecutable(const char* key, const char* value, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_RunExecutable()");
    if (!key || !*key || !value || !*value || !line) {
        m_log.Error("..Parameters to CInfFile::_RunExecutable() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to get RunOnRestart property");
    VnText runOnRestart = _GetStringField(4, line);
    m_log.Detail("..Trying to get RunSilent property");
    VnText runSilent = _GetStringField(3, line);
    m_log.Detail("..Trying to get wait property");
    VnText waitProperty = _GetStringField(2, line);
    m_log.Detail("..Trying to get successful and reboot return codes");
    ExitCodeChecks checks;
    checks.success = ReadCodes(m_log, _GetStringField(5, line), "success");
    checks.reboot = ReadCodes(m_log, _GetStringField(6, line), "reboot");
    checks.critical = ReadCodes(m_log, _GetStringField(7, line), "critical fail");
    m_log.Detail("..Trying to run executable %s with command line %sWait property: %s Runsilent: %s "
                 "RunOnRestart: %s",
                 key, value, OrEmpty(waitProperty), OrEmpty(runSilent), OrEmpty(runOnRestart));

    if (!VnPath::IsFile(key)) {
        m_log.Detail("..Could not run the process as %s doesnt exist", key);
        return ERROR_SUCCESS;
    }
    // The cleanup run starts a program for the restart in place, as SYSTEM: one whose folder others can
    // write is not recorded. It checks the program again then, against what was checked now.
    const bool onRestart = IsText(runOnRestart, "1");
    CHeldFile checked;
    std::string program;
    if (HoldGatedModule(m_log, key, onRestart ? std::string() : _ModuleCopyFolder(), checked, program) !=
        ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    if (onRestart)
        return _RunExecutableOnRestart(key, value, checked);

    bool checking = !checks.success.empty() || !checks.reboot.empty();
    BOOL wait = checking || !IsText(waitProperty, "0");
    m_log.Detail("..Running process %s with command line %s and %s", key, value,
                 wait ? "waiting for it" : "not waiting for it");
    DWORD exitCode = 0;
    DWORD result =
        _CreateProcessAndWait(program.c_str(), value, wait, &exitCode, IsText(runSilent, "1"), &checked);
    m_log.Detail(".._CreateProcessAndWait returns %d", static_cast<int>(result));
    if (!checking)
        return result;
    if (result != ERROR_SUCCESS) {
        m_log.Detail("..Unable to create process %s, so not checking return code", key);
        return result;
    }
    DWORD scriptResult = VNINF_SUCCESS;
    result = JudgeExitCode(m_log, key, exitCode, checks, &scriptResult);
    SetResult(scriptResult);
    if (result != ERROR_SUCCESS && m_failedProgram.empty()) {
        m_failedProgram = key;
        m_failedExitCode = exitCode;
    }
    return result;
}

// The program goes into the list by its full path: the cleanup run starts it as SYSTEM from another
// current folder, where a relative name would name another file.
DWORD CInfFile::_RunExecutableOnRestart(const char* path, const char* arguments, const CHeldFile& checked)
{
    m_log.Detail("..Running process %s with command line %s on restart", path, arguments);
    // The limit is the arguments' own; the fingerprint comes on top, which every engine's cleanup run
    // reads whole (it reads lines out of the section).
    if (strlen(arguments) + 2 > kMaxRestartValue) {
        m_log.Error("..Command line of %s is too long to be run on restart", path);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    const std::string fingerprint = checked.IsHeld() ? HeldFileFingerprint(checked) : std::string();
    if (checked.IsHeld() && fingerprint.empty()) {
        m_log.Error("..Could not record %s to run on restart: it cannot be read. Error: %d", path,
                    static_cast<int>(GetLastError()));
        return ERROR_READ_FAULT;
    }
    const VnCleanupEntry entry = VnCleanupEntry::Run(fingerprint, arguments);
    std::string program;
    if (!VnPath::Full(path, program)) {
        m_log.Error("..Could not record %s to run on restart: its full path cannot be formed", path);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DWORD result = m_cleanup ? m_cleanup->Record(m_appId.c_str(), program.c_str(), entry)
                             : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    if (result != ERROR_SUCCESS)
        m_log.Error("..Could not record %s to run on restart. Error: %d", path, static_cast<int>(result));
    return result;
}

DWORD CInfFile::_CreateProcessAndWait(const char* path, const char* arguments, BOOL wait, DWORD* exitCode,
                                      BOOL silent, CHeldFile* checked)
{
    if (wait)
        m_log.Detail("..Trying to create and wait for process %s with command line %s", path, arguments);
    else
        m_log.Detail("..Trying to create process %s with command line %s and continue", path, arguments);
    CVnProgramLaunch launch;
    // An engine the program runs goes on under this run's holds.
    const DWORD error = launch.Start(path, arguments, silent != FALSE, HeldRunHandles());
    // Held until the process runs from it; the system keeps a running image from being written.
    if (checked)
        checked->Release();
    if (error != ERROR_SUCCESS) {
        m_log.Error("%s", launch.FailureText().c_str());
        return error;
    }
    m_log.Detail("..CreateProcess(%s) success", path);
    // A script's program is waited for as long as it runs: the script's next lines may need what it does.
    if (wait)
        launch.Wait(INFINITE, exitCode);
    return ERROR_SUCCESS;
}
