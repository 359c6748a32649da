// "exe" and "dll": programs and DLL functions of the product, run alike when installing and uninstalling.
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/script/ScriptText.h"

#include "inf/ops/ExitCodes.h"

namespace {

// The command line the engine builds, "\"<program>\" <arguments>", and the cleanup entry of a program
// run at the next start, "2,<arguments>".
constexpr size_t kMaxCommandLine = 1024;
constexpr size_t kMaxRestartValue = 511;

void CheckModulePath(CVnLint& lint, const VnScriptLine& line, const std::string& path, std::string_view what)
{
    // BesideScript has a value for a relative path or one below %33300%. Excluding '%' leaves only
    // plain relative paths for the warning; every other path, %33300% included, goes to
    // CheckBeside.
    if (lint.BesideScript(path) && path.find('%') == std::string::npos)
        lint.Warning(
            line.number, "path",
            std::string(what) + " '" + VnShown(path) +
                "' is relative: the engine takes it from its own current folder, not from the script's "
                "(write %33300%\\" +
                VnShown(path) + " for a file beside the script)");
    else
        lint.CheckBeside(line.number, path, what);
}

// Fields 2 to 4 are compared as text with the one value that changes what the engine does.
void CheckProperty(CVnLint& lint, const VnScriptLine& line, size_t index, std::string_view name,
                   std::string_view meaning)
{
    // An empty field, "0" and "1" pass without comment.
    const std::string value = lint.Text(line, index);
    if (!value.empty() && value != "0" && value != "1")
        lint.Warning(line.number, "flag",
                     std::string(name) + " (field " + std::to_string(index) + ") is '" + VnShown(value) +
                         "': " + std::string(meaning));
}

bool CheckCodes(CVnLint& lint, const VnScriptLine& line, size_t index, std::string_view what)
{
    // Each entry the parser rejects is reported on its own. The return value says whether any code
    // was read.
    const VnExitCodeList list = VnParseExitCodeList(lint.Text(line, index));
    for (const std::string& rejected : list.rejected)
        lint.Error(line.number, "number",
                   std::string(what) + " exit code '" + VnShown(rejected) + "' (field " +
                       std::to_string(index) + ") is no signed decimal number: it never matches (" +
                       VnWriteDecimal(rejected, true) + ")");
    return !list.codes.empty();
}

void CheckExeLine(CVnLint& lint, const VnScriptLine& line)
{
    const std::string program = lint.Text(line, 0);
    const std::string arguments = lint.Text(line, 1);
    if (!VnCheckFields(lint, line, "exe", {"the program", "the arguments (\" \" for none)"}, 7))
        return;
    CheckModulePath(lint, line, program, "program");
    CheckProperty(lint, line, 2, "wait",
                  "only \"0\" counts, and it means do not wait; anything else waits for the program to end");
    CheckProperty(lint, line, 3, "RunSilent",
                  "only \"1\" counts, and it hides the program's window; anything else shows it");
    CheckProperty(lint, line, 4, "RunOnRestart",
                  "only \"1\" counts, and it runs the program at the next start; anything else runs it now");
    const bool success = CheckCodes(lint, line, 5, "success");
    const bool reboot = CheckCodes(lint, line, 6, "reboot");
    const bool critical = CheckCodes(lint, line, 7, "critical-failure");
    // Exit codes are only checked when success or reboot codes are given.
    if (critical && !success && !reboot)
        lint.Warning(line.number, "exit-codes",
                     "critical-failure codes alone do not turn exit-code checking on: give the success codes "
                     "(field 5) too");
    if ((success || reboot) && lint.Text(line, 2) == "0")
        lint.Warning(line.number, "exit-codes",
                     "with exit codes to check, the engine waits for the program anyway");
    // The 3 covers the two quotes and the space. Example: a program of 500 characters with 522 of
    // arguments gives 1025, which is over 1024.
    if (program.size() + arguments.size() + 3 > kMaxCommandLine)
        lint.Error(line.number, "field-limit",
                   "the command line \"program\" arguments is longer than " +
                       std::to_string(kMaxCommandLine) + " characters: the program is not started");
    // The 2 covers the "2," prefix, so arguments may be at most 509 characters.
    if (lint.Text(line, 4) == "1" && arguments.size() + 2 > kMaxRestartValue)
        lint.Error(line.number, "field-limit",
                   "the arguments are too long to be recorded for the next start (at most " +
                       std::to_string(kMaxRestartValue - 2) + " characters)");
}

void CheckDllLine(CVnLint& lint, const VnScriptLine& line)
{
    if (VnCheckFields(lint, line, "dll", {"the DLL", "the exported function"}, 1))
        CheckModulePath(lint, line, lint.Text(line, 0), "DLL");
}

} // namespace

void VnCheckProgramSection(CVnLint& lint, const VnNamedSection& named)
{
    for (const VnScriptLine& line : named.section.lines) {
        // Any command other than Exe is checked as a DLL line.
        if (named.command == VnCommand::Exe)
            CheckExeLine(lint, line);
        else
            CheckDllLine(lint, line);
    }
}
