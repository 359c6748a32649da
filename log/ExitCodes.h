#pragma once
// The exit codes of vninst.exe and what a deployment tool does with each: the one table that the
// engine's own codes are checked against, that the documentation for deployment people shows and
// that vnlog puts into words. Free of <windows.h>.
#include <cstdint>
#include <span>
#include <string>

enum class VnExitAction
{
    Success,
    SuccessRestart,
    RetryAfterRestart,
    RetryLater,
    FixPackage,
    Report,
};

struct VnExitCodeRow
{
    uint32_t code;
    const char* name;    // the constant that stands for it
    const char* meaning; // what happened, in words
    VnExitAction action;
    const char* advice; // what a deployment tool does about it
};

inline constexpr VnExitCodeRow kVnExitCodes[] = {
    {0, "ERROR_SUCCESS", "Success: the script ran to its end and nothing waits for a restart.",
     VnExitAction::Success, "Done."},
    {1, "VNINST_SUCCESS_NEED_REBOOT",
     "Success, but the machine must restart to finish: files in use are replaced, work an earlier run "
     "queued for the restart is followed by this run's own, and the cleanup list is carried out at the "
     "next start. Every successful uninstallation ends with 1.",
     VnExitAction::SuccessRestart, "Count it as installed; restart the machine when convenient."},
    {3, "VNINF_FAILURE",
     "Failure: a command of the script failed (the Failed_Inf line on standard error and in the log names "
     "its section and line), an uninstallation stopped at a failing line or found no uninstall section for "
     "this system, the engine could not install itself (/install_myself), or the run's cleanup list could "
     "not be created. A failed installation withdraws what it had recorded for the restart and takes back "
     "the services, files, folders and registry values it created (its log names what it could not).",
     VnExitAction::Report, "Do not retry as it is: collect ProgramData\\Varnex\\VNLOGS and report."},
    {5, "ERROR_ACCESS_DENIED",
     "The script was not run: accounts other than administrators (and the installing user) may write it "
     "or its folder, or replace a folder above it (a share, a staging folder everyone may write, "
     "C:\\Windows\\Temp, ProgramData), or a folder on its path is a link. A line on standard error, "
     "Untrusted_Script:<path>: <why>, names the level and who may write it. Nothing ran.",
     VnExitAction::FixPackage,
     "Copy the kit to a folder only administrators may write (a folder under Program Files or the "
     "deployment tool's own cache) and run it from there."},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "The engine ran out of memory and stopped (its log has a FATAL line).",
     VnExitAction::RetryAfterRestart, "Restart the machine, then run it again."},
    {14, "VNINF_REGISTRATION_FAILED",
     "A module could not be registered: an installation failed and withdrew what it had recorded. An "
     "uninstallation that could not unregister a module went on and is otherwise done.",
     VnExitAction::Report, "Collect ProgramData\\Varnex\\VNLOGS and report."},
    {15, "VNINF_NEWER_INSTALLED", "A newer version of the product is installed; nothing was installed.",
     VnExitAction::FixPackage,
     "Deploy the current package (or one whose script says OnOldVersionReturnSuccess=1)."},
    {17, "VNINF_NOT_ADMINISTRATOR",
     "The script needs administrator rights and the process has none; nothing was installed.",
     VnExitAction::FixPackage, "Run it elevated, as an administrator or as SYSTEM."},
    {87, "ERROR_INVALID_PARAMETER",
     "The command line was refused: no arguments, none of /install, /uninstall and /cleanup, a parameter "
     "value refused (a line on standard error names it), or a script that is missing or cannot be opened. "
     "Nothing ran.",
     VnExitAction::FixPackage, "Fix the command line or the package's path to its script."},
    {99, "VNINF_CRITICAL_FAILURE",
     "An executable that the script runs failed in a way the script marks as critical; the installation "
     "failed.",
     VnExitAction::Report, "Collect ProgramData\\Varnex\\VNLOGS and report."},
    {1063, "ERROR_FAILED_SERVICE_CONTROLLER_CONNECT",
     "/cleanup was started from a console instead of by the service manager; the cleanup list was not "
     "touched.",
     VnExitAction::FixPackage, "Never start /cleanup yourself: the engine registers its cleanup service."},
    {1359, "ERROR_INTERNAL_ERROR",
     "The engine stopped on an unexpected internal error (its log has a FATAL line).", VnExitAction::Report,
     "Collect ProgramData\\Varnex\\VNLOGS and report."},
    {1618, "ERROR_INSTALL_ALREADY_RUNNING",
     "Another run of the same product, or the cleanup after a restart, held on for ten minutes; this run "
     "waited for it and did nothing. Also: the machine-wide cleanup list stayed open in another process (a "
     "scanner, a backup agent) for ten minutes, and the run's entries wait in its private list; or, on a "
     "system without private namespaces, another account made one of the engine's names first (the log "
     "names it), and the run did nothing.",
     VnExitAction::RetryLater, "Run it again later."},
};

// Any other code is the Win32 error of a step that failed before a script could run: the engine's own
// path could not be read, the machine's folders could not be read from the system (10), or the restart
// that /RestartWindows asked for could not be started.
inline constexpr VnExitAction kVnOtherExitAction = VnExitAction::Report;

constexpr const VnExitCodeRow* FindVnExitCode(uint32_t code)
{
    for (const VnExitCodeRow& row : kVnExitCodes)
        if (row.code == code)
            return &row;
    return nullptr;
}

constexpr bool IsVnExitCode(uint32_t code)
{
    return FindVnExitCode(code) != nullptr;
}

// "success", "success but restart", "retry after a restart", "retry later", "fix the package", "report".
const char* VnExitActionText(VnExitAction action);
// The meaning of any code in words: the table's row, a Win32 error by its name, or a crash.
std::string VnExitCodeMeaning(uint32_t code);
// The action for any code.
VnExitAction VnExitCodeAction(uint32_t code);
// The table in Markdown, one row per code and a last one for the other codes.
std::string VnExitCodeTableMarkdown();
