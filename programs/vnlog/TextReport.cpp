/*
 * Builds the plain-text report and holds the helpers that the JSON and HTML formatters share
 * through ReportText.h. FormatTextReport writes a header with the file and run counts and every
 * input or file problem. It then hands each run, in report order, to Run, which composes fields,
 * command tables, the failure or errors, cleanup passes and restarts through the small writers
 * below. Every writer appends to one output string and resolves entry indexes through
 * report.entries and report.files. Restart work by item and the framework processes come after all
 * runs.
 */
#include "ReportText.h"

#include "log/ExitCodes.h"
#include "programs/vnlog/reader/RestartWork.h"

#include <algorithm>

// Printed once at the top of the text report when any run lacks its frame; the per-run note points
// back to it with "see above".
const char* const kWithoutFullLogging =
    "Full logging was off: only error and critical lines were written. The engine's version and path, the "
    "command line and mode, the exit code and the main section's commands with their durations are not in "
    "the log, and a run that went well leaves no line at all. Turn it on with the REG_DWORD FullLogs=1 "
    "under HKLM\\Software\\VarnexInstaller (32-bit view).";
// Completes the phrase "cleanup service: " in Restarts, which is why it starts lower-case.
const char* const kNoCleanupServiceLogged =
    "no run of the cleanup service is logged after it: the service runs with -nolog unless its command is "
    "changed";

// A logged exit code decides alone: only the two success actions count as not failed, so success
// with a restart is still success. Without a code, a found first failure or any error entry marks
// the run as failed.
bool RunFailed(const VnRun& run)
{
    if (run.exitCode) {
        const VnExitAction action = VnExitCodeAction(*run.exitCode);
        return action != VnExitAction::Success && action != VnExitAction::SuccessRestart;
    }
    return run.failure || !run.errors.empty();
}

// The table's name is added in parentheses only when FindVnExitCode knows the code; an unknown
// code 77 gives just "77".
std::string ExitCodeText(uint32_t code)
{
    const VnExitCodeRow* row = FindVnExitCode(code);
    return std::to_string(code) + (row ? std::string(" (") + row->name + ")" : std::string());
}

// Zero and negative spans both read "<1 s". For 185, integer division gives 185/60 = 3 and 185%60
// = 5, so the result is "3 min 5 s".
std::string Duration(VnLogTime seconds)
{
    if (seconds <= 0)
        return "<1 s";
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

// index must be valid in report.entries, and the entry's file index valid in report.files. The
// number is the 1-based line counted by ReadEntries.
std::string FileAndLine(const VnLogReport& report, VnEntryIndex index)
{
    const VnEntry& entry = report.entries[index];
    return report.files[entry.file].name + ":" + std::to_string(entry.line);
}

// Starts with the mode, or "run" when none is known, then " of " and the script. The outcome
// follows a fixed priority: an exit code first, then a logged outcome in parentheses (prefixed
// with FAILED when RunFailed), then "errors logged" only for a failed run. For example, mode
// "install", script "setup.inf", no code, no outcome, one error and no frame give "install of
// setup.inf: errors logged [full logging off]".
std::string RunTitle(const VnRun& run)
{
    std::string title = run.mode.empty() ? std::string("run") : run.mode;
    if (!run.script.empty())
        title += " of " + run.script;
    if (run.exitCode) {
        const VnExitAction action = VnExitCodeAction(*run.exitCode);
        title += action == VnExitAction::Success          ? ": succeeded"
                 : action == VnExitAction::SuccessRestart ? ": succeeded, restart needed"
                                                          : ": FAILED";
        title += ", exit code " + ExitCodeText(*run.exitCode);
    } else if (!run.outcome.empty()) {
        title += std::string(RunFailed(run) ? ": FAILED" : "") + " (" + run.outcome + ")";
    } else if (RunFailed(run)) {
        title += ": errors logged";
    }
    if (!run.framed)
        title += " [full logging off]";
    return title;
}

namespace {

// Renders an entry as "file:line  time  (level) text", with no level tag for Detail entries. Line
// ends inside a multi-line message become blanks and carriage returns are dropped, so each entry
// takes exactly one output line.
std::string Line(const VnLogReport& report, VnEntryIndex index)
{
    const VnEntry& entry = report.entries[index];
    // substr(11) keeps the formatted time from its twelfth character on, the same cut used for the
    // end time in the "when" field.
    std::string text = FileAndLine(report, index) + "  " + FormatLogTime(entry.time).substr(11) + "  ";
    if (entry.level != VnLevel::Detail)
        text += std::string("(") + LevelName(entry.level) + ") ";
    std::string message(entry.text);
    std::replace(message.begin(), message.end(), '\n', ' ');
    message.erase(std::remove(message.begin(), message.end(), '\r'), message.end());
    return text + message;
}

// An empty value writes nothing, so an unknown fact leaves no line. Labels are padded to at least
// 11 characters so values line up; the 12-character "time by step" pushes its value one column
// further.
void Field(std::string& out, const char* name, const std::string& value)
{
    if (value.empty())
        return;
    std::string label = name;
    label.resize(std::max<size_t>(label.size(), 11), ' ');
    out += "  " + label + value + "\n";
}

// The top script is headed by its main section; a nested one also shows what it returned, or that
// it did not end. The command names are padded to the widest "section=command", and the state
// column to at least 14 characters.
void Commands(std::string& out, const VnScriptRun& script, bool nested)
{
    out += nested ? "  nested script " + script.script + ", returned " +
                        (script.ended ? std::to_string(script.result)
                                      : std::string("nothing (it did not end)")) +
                        (script.mainSection.empty() ? std::string()
                                                    : ", main section [" + script.mainSection + "]") +
                        ":\n"
                  : "  main section [" + script.mainSection + "] of " + script.script + ":\n";
    if (script.commands.empty())
        out += "      (no command ran)\n";
    // The + 1 counts the '=' that joins section and command.
    size_t width = 0;
    for (const VnCommand& command : script.commands)
        width = std::max(width, command.section.size() + command.command.size() + 1);
    int number = 0;
    for (const VnCommand& command : script.commands) {
        std::string name = command.section + "=" + command.command;
        name.resize(width, ' ');
        const std::string state = !command.ended        ? "did not end"
                                  : command.result == 0 ? "ok"
                                                        : "FAILED (" + std::to_string(command.result) + ")";
        std::string stateColumn = state;
        stateColumn.resize(std::max<size_t>(stateColumn.size(), 14), ' ');
        ++number;
        // Numbers below 10 get three blanks and the others two, so the names line up for commands
        // 1 to 99. A duration appears only for a command that ended.
        out += "    " + std::to_string(number) + (number < 10 ? "   " : "  ") + name + "  " + stateColumn +
               (command.ended ? Duration(command.end - command.start) : std::string()) + "\n";
    }
}

void Failure(std::string& out, const VnLogReport& report, const VnFailure& failure)
{
    out += "  first failure: section [" + failure.section + "], line " + std::to_string(failure.line) +
           " of " + failure.script + (failure.uninstall ? " (uninstalling)" : "");
    // failure.report, when set, is the engine's failure entry. Without it, the section and line
    // come from the walk's detail lines, as the printed note says.
    if (failure.report)
        out += "\n    " + Line(report, *failure.report) + "\n";
    else
        out += "\n    (the engine wrote no Failed_Inf line: the section and line are read from the walk's "
               "detail lines)\n";
    if (!failure.errors.empty()) {
        out += "    errors that led to it:\n";
        for (VnEntryIndex index : failure.errors)
            out += "      " + Line(report, index) + "\n";
    }
    if (!failure.before.empty()) {
        out += "    lines just before:\n";
        for (VnEntryIndex index : failure.before)
            out += "      " + Line(report, index) + "\n";
    }
}

// Lists the restarts asked for and the queued cleanup items, then what the cleanup service did
// after this run. Each index in cleanupAfter points into report.runs and is printed 1-based,
// matching the "Run N of M" headers.
void Restarts(std::string& out, const VnLogReport& report, const VnRun& run)
{
    if (run.restarts.empty()) {
        out += "  restarts: none asked for\n";
    } else {
        out += "  restarts asked for:\n";
        for (VnEntryIndex index : run.restarts)
            out += "      " + Line(report, index) + "\n";
    }
    if (!run.queued.empty()) {
        out += "  queued in the cleanup list for the restart:\n";
        for (const std::string& item : run.queued)
            out += "      " + item + "\n";
    }
    // A run that asked for no restart and queued nothing gets no cleanup-service line at all.
    if (run.restarts.empty() && run.queued.empty())
        return;
    if (run.cleanupAfter.empty()) {
        out += std::string("  cleanup service: ") + kNoCleanupServiceLogged + "\n";
        return;
    }
    for (size_t index : run.cleanupAfter) {
        const VnRun& after = report.runs[index];
        out += "  cleanup service after it: run " + std::to_string(index + 1) + " at " +
               FormatLogTime(after.start);
        for (const VnCleanupRun& cleanup : after.cleanupRuns)
            out += ", handled " + std::to_string(cleanup.removed.size()) + " entries, returned " +
                   (cleanup.ended ? std::to_string(cleanup.result) : std::string("nothing (it did not end)"));
        out += "\n";
    }
}

void CleanupRuns(std::string& out, const VnLogReport& report, const VnRun& run)
{
    // Covers runs that carried out a cleanup list themselves: each pass prints its entry count and
    // result, then the removed items and any error entries.
    for (const VnCleanupRun& cleanup : run.cleanupRuns) {
        out +=
            "  cleanup list carried out: " + std::to_string(cleanup.removed.size()) + " entries, returned " +
            (cleanup.ended ? std::to_string(cleanup.result) : std::string("nothing (it did not end)")) + "\n";
        for (const std::string& item : cleanup.removed)
            out += "      " + item + "\n";
        for (VnEntryIndex index : cleanup.errors)
            out += "      " + Line(report, index) + "\n";
    }
}

void Run(std::string& out, const VnLogReport& report, size_t index)
{
    // index is 0-based, but the header shows index + 1 of the total.
    const VnRun& run = report.runs[index];
    out += "Run " + std::to_string(index + 1) + " of " + std::to_string(report.runs.size()) + ": " +
           RunTitle(run) + "\n";
    Field(out, "when",
          FormatLogTime(run.start) + " to " + FormatLogTime(run.end).substr(11) + " (" +
              Duration(run.end - run.start) + ")");
    // The engine and command fields appear only for framed runs; for those, an empty command line
    // is shown as "(none)" rather than being left out.
    if (run.framed) {
        Field(out, "engine", run.version + (run.path.empty() ? "" : " at " + run.path));
        Field(out, "command", run.commandLine.empty() ? "(none)" : run.commandLine);
    }
    Field(out, "mode", run.mode);
    Field(out, "script", run.script);
    Field(out, "AppID", run.appId);
    Field(out, "time by step", run.timeBySteps);
    // With an exit code, its meaning and the advised action are shown. A framed run without a code
    // states the logged outcome instead, and an unframed run gets neither.
    if (run.exitCode) {
        const VnExitCodeRow* row = FindVnExitCode(*run.exitCode);
        Field(out, "exit code", ExitCodeText(*run.exitCode) + ": " + VnExitCodeMeaning(*run.exitCode));
        Field(out, "to do",
              std::string(VnExitActionText(VnExitCodeAction(*run.exitCode))) +
                  (row ? std::string(": ") + row->advice : std::string()));
    } else if (run.framed) {
        Field(out, "exit code", "not logged: " + run.outcome);
    }
    if (!run.framed)
        out += "  full logging was off: only its error and critical lines are in the log (see above)\n";
    // The first entry of run.scripts is taken as the top script; every later one prints as nested.
    bool top = true;
    for (const VnScriptRun& script : run.scripts) {
        Commands(out, script, !top);
        top = false;
    }
    // A first failure replaces the error list; without one, at most the first 10 errors are
    // printed.
    if (run.failure)
        Failure(out, report, *run.failure);
    else if (!run.errors.empty()) {
        out += "  errors:\n";
        for (size_t i = 0; i < run.errors.size() && i < 10; ++i)
            out += "      " + Line(report, run.errors[i]) + "\n";
    }
    CleanupRuns(out, report, run);
    Restarts(out, report, run);
    out += "\n";
}

// Per item, across runs: support follows one path from the run that queued it to the boot.
void RestartWork(std::string& out, const VnLogReport& report)
{
    // Each item's events are printed in stored order, with the run shown 1-based. Every item must
    // have at least one event, since events.back() is read. When the last step is still Queued, a
    // note says nothing was logged at boot.
    if (report.restartWork.empty())
        return;
    out += "Restart work by item:\n";
    for (const VnRestartItem& item : report.restartWork) {
        out += "  " + item.item + "\n";
        for (const VnRestartEvent& event : item.events)
            out += "      run " + std::to_string(event.run + 1) + " at " +
                   FormatLogTime(report.entries[event.entry].time) + ": " + RestartStepName(event.step) +
                   (event.detail.empty() ? std::string() : " (" + event.detail + ")") + "\n";
        if (item.events.back().step == VnRestartStep::Queued)
            out += "      at boot: nothing logged (no restart yet, or the cleanup service ran with -nolog)\n";
    }
    out += "\n";
}

void Framework(std::string& out, const VnLogReport& report)
{
    for (const VnFrameworkRun& run : report.framework) {
        // Sums the five per-level counters for the total; the warning, error and critical counts
        // are then picked out by their VnLevel index.
        const uint32_t total = run.counts[0] + run.counts[1] + run.counts[2] + run.counts[3] + run.counts[4];
        out += "Framework log " + run.logName +
               (run.hasProcess ? ", process " + std::to_string(run.processId) : std::string()) + ": " +
               FormatLogTime(run.start) + " to " + FormatLogTime(run.end).substr(11) + ", " +
               std::to_string(total) + " reports (" +
               std::to_string(run.counts[static_cast<int>(VnLevel::Warning)]) + " warnings, " +
               std::to_string(run.counts[static_cast<int>(VnLevel::Error)]) + " errors, " +
               std::to_string(run.counts[static_cast<int>(VnLevel::Critical)]) + " critical)\n";
        for (VnEntryIndex index : run.problems)
            out += "      " + Line(report, index) + "\n";
        out += "\n";
    }
}

} // namespace

std::string FormatTextReport(const VnLogReport& report, const VnReportContext& context)
{
    std::string out;
    size_t logs = 0;
    // Only the Installer and Framework kinds count as logs; DescribeProblem has already
    // reclassified files with no readable line. For example, 5 files including a log.ini and an
    // empty one give "Read 5 files (3 logs of the engine)".
    for (const VnLogFile& file : report.files)
        logs += file.kind == VnFileKind::Installer || file.kind == VnFileKind::Framework;
    out += "Read " + std::to_string(report.files.size()) + " files (" + std::to_string(logs) +
           " logs of the engine): " + std::to_string(report.runs.size()) + " runs";
    if (!report.framework.empty())
        out += ", " + std::to_string(report.framework.size()) + " processes in framework logs";
    out += ".\n";
    // Problems found while reading the inputs come before the per-file problems.
    for (const VnInputProblem& problem : context.problems)
        out += "  " + problem.path + ": " + problem.message + "\n";
    for (const VnLogFile& file : report.files)
        if (!file.problem.empty())
            out += "  " + file.name + ": " + file.problem + "\n";
    // The note is printed once, however many runs lack a frame.
    if (std::any_of(report.runs.begin(), report.runs.end(), [](const VnRun& run) { return !run.framed; }))
        out += std::string("Some runs have no frame. ") + kWithoutFullLogging + "\n";
    out += "\n";
    for (size_t i = 0; i < report.runs.size(); ++i)
        Run(out, report, i);
    RestartWork(out, report);
    Framework(out, report);
    return out;
}
