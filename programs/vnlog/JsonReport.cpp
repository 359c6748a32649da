/*
 * Writes the same log report as one JSON document with files, problems, runs, restartWork and
 * framework at the top level. Object builds members up as text and Array maps a list through a
 * callback, so every value handed to Add must already be JSON. Text quotes through VnJsonString,
 * Number and Bool write literals, and nested values come from their own Json or Array calls.
 * Members that depend on state, such as a result once something ended, are left out; the
 * exceptions are exitCode and failure, which become null.
 */
#include "ReportText.h"

#include "log/ExitCodes.h"
#include "programs/vnlog/reader/RestartWork.h"
#include "programs/vnlint/Json.h"

namespace {

// An object written member by member; values are JSON text already.
class Object
{
public:
    // Opens the brace on the first member and puts a comma before each later one, with no check
    // for a repeated name. For example, Add("a", "1").Add("b", "true") followed by Json() gives
    // {"a":1,"b":true}, and an object with no members gives {}.
    Object& Add(const char* name, const std::string& json)
    {
        m_text += (m_text.empty() ? "{" : ",") + VnJsonString(name) + ":" + json;
        return *this;
    }
    Object& Text(const char* name, std::string_view text) { return Add(name, VnJsonString(text)); }
    Object& Number(const char* name, long long value) { return Add(name, std::to_string(value)); }
    Object& Bool(const char* name, bool value) { return Add(name, value ? "true" : "false"); }
    std::string Json() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};

// Calls each on every item and joins the results with commas inside brackets. A comma goes in
// whenever text already follows the opening bracket, so an empty list gives [] and the values 1
// and 2 mapped through to_string give [1,2].
template <class Items, class Each> std::string Array(const Items& items, Each each)
{
    std::string out = "[";
    for (const auto& item : items)
        out += (out.size() > 1 ? "," : "") + each(item);
    return out + "]";
}

// Times are written as quoted ISO text from FormatIsoTime.
std::string Time(VnLogTime time)
{
    return VnJsonString(FormatIsoTime(time));
}

// entry.file indexes report.files, giving the name of the log the line came from.
std::string Entry(const VnLogReport& report, VnEntryIndex index)
{
    const VnEntry& entry = report.entries[index];
    return Object()
        .Text("file", report.files[entry.file].name)
        .Number("line", entry.line)
        .Add("time", Time(entry.time))
        .Text("level", LevelName(entry.level))
        .Text("text", entry.text)
        .Json();
}

std::string Entries(const VnLogReport& report, const std::vector<VnEntryIndex>& indices)
{
    return Array(indices, [&report](VnEntryIndex index) { return Entry(report, index); });
}

// The report member is present only when the failure has a report entry. errors and before are
// always written, as empty arrays if need be.
std::string Failure(const VnLogReport& report, const VnFailure& failure)
{
    Object object;
    object.Text("script", failure.script)
        .Text("section", failure.section)
        .Number("line", failure.line)
        .Bool("uninstall", failure.uninstall)
        .Bool("reconstructed", failure.reconstructed);
    if (failure.report)
        object.Add("report", Entry(report, *failure.report));
    return object.Add("errors", Entries(report, failure.errors))
        .Add("before", Entries(report, failure.before))
        .Json();
}

// The script's result appears only once the script ended. Each command's end, seconds, result and
// failed appear only once that command ended, and failed is true for any non-zero result.
std::string Script(const VnScriptRun& script)
{
    Object object;
    object.Text("script", script.script)
        .Text("mainSection", script.mainSection)
        .Add("start", Time(script.start))
        .Add("end", Time(script.end))
        .Bool("ended", script.ended);
    if (script.ended)
        object.Number("result", script.result);
    return object
        .Add("commands", Array(script.commands,
                               [](const VnCommand& command) {
                                   Object c;
                                   c.Text("section", command.section)
                                       .Text("command", command.command)
                                       .Add("start", Time(command.start))
                                       .Bool("ended", command.ended);
                                   if (command.ended)
                                       c.Add("end", Time(command.end))
                                           .Number("seconds", command.end - command.start)
                                           .Number("result", command.result)
                                           .Bool("failed", command.result != 0);
                                   return c.Json();
                               }))
        .Json();
}

// fullLogging is true for a framed run, whatever the run's own flag says. With an exit code,
// exitCodeName comes from the exit-code table and is empty when the code has no row there. Without
// one, exitCode is null and the outcome text is written instead.
std::string Run(const VnLogReport& report, const VnRun& run)
{
    Object object;
    object.Bool("framed", run.framed)
        .Bool("fullLogging", run.framed || run.fullLogging)
        .Add("start", Time(run.start))
        .Add("end", Time(run.end))
        .Number("seconds", run.end - run.start)
        .Bool("ended", run.ended)
        .Text("version", run.version)
        .Text("path", run.path)
        .Text("commandLine", run.commandLine)
        .Text("mode", run.mode)
        .Text("script", run.script)
        .Text("appId", run.appId)
        .Text("timeBySteps", run.timeBySteps)
        .Bool("failed", RunFailed(run))
        .Text("title", RunTitle(run));
    if (run.exitCode) {
        const VnExitCodeRow* row = FindVnExitCode(*run.exitCode);
        object.Number("exitCode", *run.exitCode)
            .Text("exitCodeName", row ? row->name : "")
            .Text("exitCodeMeaning", VnExitCodeMeaning(*run.exitCode))
            .Text("action", VnExitActionText(VnExitCodeAction(*run.exitCode)));
    } else {
        object.Add("exitCode", "null").Text("outcome", run.outcome);
    }
    if (!run.framed)
        object.Text("notLogged", kWithoutFullLogging);
    object.Add("scripts", Array(run.scripts, Script));
    object.Add("failure", run.failure ? Failure(report, *run.failure) : "null");
    object.Add("errors", Entries(report, run.errors)).Add("restarts", Entries(report, run.restarts));
    object.Add("queued", Array(run.queued, [](const std::string& item) { return VnJsonString(item); }));
    object.Add(
        "cleanupRuns", Array(run.cleanupRuns, [&report](const VnCleanupRun& cleanup) {
            Object c;
            c.Add("start", Time(cleanup.start)).Add("end", Time(cleanup.end)).Bool("ended", cleanup.ended);
            if (cleanup.ended)
                c.Number("result", cleanup.result);
            return c
                .Add("handled",
                     Array(cleanup.removed, [](const std::string& item) { return VnJsonString(item); }))
                .Add("errors", Entries(report, cleanup.errors))
                .Json();
        }));
    // cleanupServiceAfter holds zero-based run indices, while restart events give one-based run
    // numbers.
    object.Add("cleanupServiceAfter",
               Array(run.cleanupAfter, [](size_t index) { return std::to_string(index); }));
    return object.Json();
}

} // namespace

std::string FormatJsonReport(const VnLogReport& report, const VnReportContext& context)
{
    Object root;
    root.Add("files", Array(report.files, [](const VnLogFile& file) {
                 // kKinds is indexed by the file's kind, so its six names must stay in the order
                 // of that kind's values.
                 static const char* const kKinds[] = {"installer", "framework", "settings",
                                                      "empty",     "binary",    "foreign"};
                 return Object()
                     .Text("name", file.name)
                     .Text("kind", kKinds[static_cast<int>(file.kind)])
                     .Text("log", file.logName)
                     .Number("lines", file.lines)
                     .Number("entries", file.entries)
                     .Number("unreadable", file.unreadable)
                     .Bool("truncated", file.truncated)
                     .Text("problem", file.problem)
                     .Json();
             }));
    root.Add("problems", Array(context.problems, [](const VnInputProblem& problem) {
                 return Object().Text("path", problem.path).Text("message", problem.message).Json();
             }));
    root.Add("runs", Array(report.runs, [&report](const VnRun& run) { return Run(report, run); }));
    root.Add("restartWork", Array(report.restartWork, [&report](const VnRestartItem& item) {
                 return Object()
                     .Text("item", item.item)
                     .Add("events", Array(item.events,
                                          [&report](const VnRestartEvent& event) {
                                              // The run is written one-based, as the HTML page
                                              // shows it.
                                              return Object()
                                                  .Text("step", RestartStepName(event.step))
                                                  .Number("run", static_cast<long long>(event.run + 1))
                                                  .Add("time", Time(report.entries[event.entry].time))
                                                  .Text("detail", event.detail)
                                                  .Json();
                                          }))
                     .Json();
             }));
    root.Add("framework", Array(report.framework, [&report](const VnFrameworkRun& run) {
                 Object object;
                 object.Text("log", run.logName).Add("start", Time(run.start)).Add("end", Time(run.end));
                 if (run.hasProcess)
                     object.Number("processId", run.processId);
                 // counts is indexed by VnLevel values.
                 return object.Number("warnings", run.counts[static_cast<int>(VnLevel::Warning)])
                     .Number("errors", run.counts[static_cast<int>(VnLevel::Error)])
                     .Number("critical", run.counts[static_cast<int>(VnLevel::Critical)])
                     .Add("problems", Entries(report, run.problems))
                     .Json();
             }));
    return root.Json() + "\n";
}
