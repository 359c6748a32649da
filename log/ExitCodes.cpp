/*
 * Puts the exit code table of ExitCodes.h into words: a code's meaning, its action, and the whole
 * table as Markdown. A code listed in kVnExitCodes always uses its row. Other codes are read as a
 * crash from 0xC0000000 up and as a Win32 error below that, named from kWin32Names when listed
 * there.
 */
#include "log/ExitCodes.h"

#include <cstdio>

namespace {

struct Win32Name
{
    uint32_t code;
    const char* name;
};

// The Win32 errors a step before the script may end with: reading the engine's path, the restart.
constexpr Win32Name kWin32Names[] = {
    {2, "ERROR_FILE_NOT_FOUND"},          {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},          {122, "ERROR_INSUFFICIENT_BUFFER"},
    {1115, "ERROR_SHUTDOWN_IN_PROGRESS"}, {1314, "ERROR_PRIVILEGE_NOT_HELD"},
};

constexpr uint32_t kCrashCodes = 0xC0000000;

} // namespace

const char* VnExitActionText(VnExitAction action)
{
    switch (action) {
    case VnExitAction::Success:
        return "success";
    case VnExitAction::SuccessRestart:
        return "success but restart";
    case VnExitAction::RetryAfterRestart:
        return "retry after a restart";
    case VnExitAction::RetryLater:
        return "retry later";
    case VnExitAction::FixPackage:
        return "fix the package";
    case VnExitAction::Report:
    // The default also catches values outside the enumeration, which read as "report".
    default:
        return "report";
    }
}

std::string VnExitCodeMeaning(uint32_t code)
{
    if (const VnExitCodeRow* row = FindVnExitCode(code))
        return row->meaning;
    // Table rows are checked first, so the crash range covers only codes missing from
    // kVnExitCodes; "0x%08X" gives ten characters, such as 0xC0000000, which fit in hex.
    if (code >= kCrashCodes) {
        char hex[16];
        snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(code));
        return std::string("The engine crashed (exception ") + hex + ").";
    }
    const char* name = "a Win32 error";
    // An unlisted code keeps the generic name: 1314 reads "Win32 error 1314
    // (ERROR_PRIVILEGE_NOT_HELD) of a step…", while 10 reads "(a Win32 error)".
    for (const Win32Name& known : kWin32Names)
        if (known.code == code)
            name = known.name;
    return "Win32 error " + std::to_string(code) + " (" + name +
           ") of a step before any script ran: reading the engine's own path, or starting the restart that "
           "/RestartWindows asked for.";
}

VnExitAction VnExitCodeAction(uint32_t code)
{
    const VnExitCodeRow* row = FindVnExitCode(code);
    // Crash codes get no case of their own here: every code outside the table takes
    // kVnOtherExitAction.
    return row ? row->action : kVnOtherExitAction;
}

std::string VnExitCodeTableMarkdown()
{
    std::string table =
        "| Code | Constant | What happened | What a deployment tool does |\n|---|---|---|---|\n";
    auto row = [&table](const std::string& code, const std::string& name, const char* meaning,
                        VnExitAction action, const char* advice) {
        // Each row puts the constant in backticks and the action in bold before its advice; the
        // last row stands for every code missing from the table.
        table += "| " + code + " | " + name + " | " + meaning + " | **" + VnExitActionText(action) +
                 "**: " + advice + " |\n";
    };
    for (const VnExitCodeRow& entry : kVnExitCodes)
        row(std::to_string(entry.code), std::string("`") + entry.name + "`", entry.meaning, entry.action,
            entry.advice);
    row("any other", "a Win32 error",
        "A step before any script ran failed with this Win32 error: the engine's own path could not be read, "
        "the machine's folders (Program Files, ProgramData, the Windows folder) could not be read from the "
        "system (10, `ERROR_BAD_ENVIRONMENT`), or the restart that /RestartWindows asked for could not be "
        "started (for example 1314, `ERROR_PRIVILEGE_NOT_HELD`).",
        kVnOtherExitAction,
        "Restart the machine by other means if a restart was asked for; otherwise report.");
    return table;
}
