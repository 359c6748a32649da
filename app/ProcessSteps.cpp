/*
 * Carries out the self-contained steps of a run that read the module's settings. These are finding
 * the running executable's path, starting the message-window thread, restarting the machine and
 * removing the factory preparation's temporary folder. Each takes the logger and, where needed,
 * the Win32 function table. Each reports failure only by a Win32 error code or a log line, and
 * none of them needs another to be called first.
 */
#include "app/ProcessSteps.h"

#include "app/VnInstModule.h"
#include "cleanup/QueuedDeletions.h"
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <shlobj.h>

DWORD ReadModulePath(std::string& path, const CVnWin32API& api)
{
    // GetModuleFileNameA returns the buffer size when the name is cut, so a length of 520 means it
    // did not fit.
    char buffer[520];
    DWORD length = api.GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    if (length == 0)
        return VnLastErrorOr(ERROR_GEN_FAILURE);
    if (length >= sizeof(buffer))
        return ERROR_INSUFFICIENT_BUFFER;
    char longPath[520];
    DWORD longLength = GetLongPathNameA(buffer, longPath, sizeof(longPath));
    // When the long form cannot be built or does not fit, the name as GetModuleFileNameA gave it
    // is kept.
    path = longLength > 0 && longLength < sizeof(longPath) ? longPath : buffer;
    return ERROR_SUCCESS;
}

void StartMessageWindow(const CVnInstModule& module, const CLogger& log, const CVnWin32API& api,
                        bool vistaOrLater, CMessageWindowThread& thread)
{
    if (module.NoMessageLoop) {
        log.Detail("..VnInst set to run with no message loop");
        return;
    }
    // From Vista on, session 0 holds services and has no interactive desktop; before Vista the
    // session is not checked.
    if (vistaOrLater) {
        DWORD session = 0;
        // The function is looked up at run time and may be absent; the thread is then not started.
        if (!api.ProcessIdToSessionId) {
            log.Warning("..Unable to retrieve session ID. Error: %d", static_cast<int>(ERROR_PROC_NOT_FOUND));
            return;
        }
        if (!api.ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
            log.Warning("..Unable to retrieve session ID. Error: %d", static_cast<int>(GetLastError()));
            return;
        }
        if (session == 0) {
            log.Detail("..Running as service. No message loop will be available.");
            return;
        }
    }
    // A thread that cannot start is only logged, and the run goes on without it.
    if (!thread.Start())
        log.Warning("..Unable to create message loop thread. Error: %d", static_cast<int>(GetLastError()));
}

namespace {

// ExitWindowsEx needs the shutdown privilege enabled in the process token.
void EnableShutdownPrivilege()
{
    CHandle token;
    // Any failure here is silent. ExitWindowsEx then fails, and RestartMachine logs its error.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put()))
        return;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

} // namespace

DWORD RestartMachine(const CVnInstModule& module, const CLogger& log, const CVnWin32API& api)
{
    log.Detail("Restart system request detected (delay: %d ms)...", static_cast<int>(module.RestartDelayMs));
    // Blocks the calling thread for the whole delay before anything is tried.
    Sleep(module.RestartDelayMs);
    EnableShutdownPrivilege();
    // The reason flags record a planned restart for an application installation. Success means
    // only that the request was accepted; the shutdown goes on after this returns.
    if (api.ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                                          SHTDN_REASON_MINOR_INSTALLATION)) {
        log.Detail("Restart system request successful...");
        return ERROR_SUCCESS;
    }
    const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
    log.Error("ExitWindowsEx failed with error '%lu'", error);
    return error;
}

void RemoveFactoryTempFolder(const CVnInstModule& module, const CLogger& log)
{
    // CABOutput, when given, replaces Program Files as the base: "D:\out" gives
    // "D:\out\Varnex\Temp".
    std::string base = module.CabOutputDir;
    if (base.empty() && !GetShellFolderPath(CSIDL_PROGRAM_FILES, base)) {
        log.Error("..Cannot get temporary folder path");
        return;
    }
    std::string folder = VnPath::Join(base, "Varnex\\Temp");
    if (folder.size() >= MAX_PATH) {
        log.Error("..Cannot get temporary folder path");
        return;
    }
    log.Detail("..Removing temporary path %s", folder.c_str());
    VnDeleteLoggingQueued(log, DeleteDirectoryTree, folder.c_str(), TRUE);
}
