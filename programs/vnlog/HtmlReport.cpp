/*
 * Renders a parsed log report as one self-contained HTML page, with its style and script inline.
 * FormatHtmlReport writes the header and the merged problem list, then Timeline, one Run section
 * per run, RestartWork and the framework logs, and ends with the script. Run sections carry the
 * ids run-1, run-2 and so on, which the timeline bars, cleanup links and restart links point at.
 * RunClass supplies the classes that kStyle colours and the failures-only filter uses, and all log
 * text passes through Escape.
 */
#include "ReportText.h"

#include "log/ExitCodes.h"
#include "programs/vnlog/reader/RestartWork.h"

#include <algorithm>

namespace {

// Replaces the four characters that would open a tag, start an entity or end a double-quoted
// attribute; every attribute on this page is double-quoted, and single quotes pass unchanged.
// Carriage returns are dropped, so CRLF text gives single line breaks inside pre blocks.
std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Clamps to 0 through 100 before printing three decimals and a percent sign. So 37.5 gives
// "37.500%", 120 gives "100.000%" and a negative offset gives "0.000%". The longest result is 8
// characters, well within the buffer.
std::string Percent(double value)
{
    char text[32];
    snprintf(text, sizeof(text), "%.3f%%", std::clamp(value, 0.0, 100.0));
    return text;
}

// The ok, restart, failed and unknown classes are the strings RunClass returns. The last rule
// hides every run section without failed-run once the body has the failures-only class.
const char* const kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:0;background:#f6f7f9;color:#1c2330}
header{background:#1c2330;color:#fff;padding:12px 20px}header h1{font-size:18px;margin:0}
main{padding:12px 20px}.problems{color:#8a4b00}
.timeline{position:relative;height:34px;background:#fff;border:1px solid #ccd;margin:8px 0 16px}
.timeline a{position:absolute;top:6px;height:22px;min-width:4px;border-radius:3px;display:block}
.ok{background:#3c9d5d}.restart{background:#d9a400}.failed{background:#c62828}.unknown{background:#8893a8}
.run{background:#fff;border:1px solid #ccd;border-left:6px solid #3c9d5d;margin:0 0 14px;padding:8px 12px}
.run.failed-run{border-left-color:#c62828}.run.restart-run{border-left-color:#d9a400}
.run h2{font-size:15px;margin:4px 0}.run.failed-run h2{color:#b71c1c}
table.fields td{padding:1px 10px 1px 0;vertical-align:top}table.fields td:first-child{color:#667}
.meaning{font-style:italic}
.body{display:flex;gap:16px;flex-wrap:wrap}.commands{flex:1 1 380px;min-width:0}.lines{flex:1 1 420px;min-width:0}
.cmd{display:flex;align-items:center;gap:8px;margin:2px 0}.cmd .name{width:220px;overflow:hidden;
text-overflow:ellipsis;white-space:nowrap;font-family:monospace}.cmd .bar{height:14px;border-radius:2px}
.cmd.failed-cmd .name{color:#b71c1c;font-weight:bold}
pre{background:#fbf3f3;border:1px solid #e8c4c4;padding:6px;white-space:pre-wrap;word-break:break-all;font-size:12px;margin:4px 0}
pre.plain{background:#f4f5f8;border-color:#dde}
.note{color:#556;font-size:12px}
body.failures-only .run:not(.failed-run){display:none}
)";

// Runs after the whole body, so the checkbox and the status span already exist. A timeline bar's
// href minus its '#' is a run section's id, and that section is outlined for 1.5 seconds.
const char* const kScript = R"(
window.onerror=function(message){var s=document.getElementById('script-status');
s.textContent='script error: '+message;s.className='script-error';};
document.getElementById('failures-only').addEventListener('change',function(e){
document.body.classList.toggle('failures-only',e.target.checked);});
document.querySelectorAll('.timeline a').forEach(function(bar){bar.addEventListener('click',function(){
var run=document.getElementById(bar.getAttribute('href').slice(1));run.style.outline='2px solid #1c2330';
setTimeout(function(){run.style.outline='';},1500);});});
var failed=document.querySelectorAll('.failed-run').length;
document.getElementById('script-status').textContent='script ready: '+failed+' failed runs';
document.body.setAttribute('data-rendered','yes');
)";

// Checks in a fixed order. A failed run reads "failed" even with a restart exit code; next, a
// restart exit code gives "restart"; next, any exit code or a framed run gives "ok". A run with
// neither an exit code nor a frame is "unknown".
std::string RunClass(const VnRun& run)
{
    if (RunFailed(run))
        return "failed";
    if (run.exitCode && VnExitCodeAction(*run.exitCode) == VnExitAction::SuccessRestart)
        return "restart";
    return run.exitCode || run.framed ? "ok" : "unknown";
}

// Writes one line per entry, in the given order: the escaped file and line, the formatted time
// from its twelfth character on, the level unless it is Detail, and the escaped text.
std::string LogLines(const VnLogReport& report, const std::vector<VnEntryIndex>& indices, const char* cls)
{
    std::string out = std::string("<pre class=\"") + cls + "\">";
    for (VnEntryIndex index : indices) {
        const VnEntry& entry = report.entries[index];
        out += Escape(FileAndLine(report, index)) + "  " + FormatLogTime(entry.time).substr(11) + "  ";
        if (entry.level != VnLevel::Detail)
            out += std::string("(") + LevelName(entry.level) + ") ";
        out += Escape(entry.text) + "\n";
    }
    return out + "</pre>";
}

// Draws each command's bar as 20% plus 60% of its time over the longest ended command, so widths
// run from 20% to 80%. With a longest of 10 seconds, a 5-second command gets 50%. A command that
// did not end counts as 0 seconds and shows the shortest bar in the unknown colour.
std::string Commands(const VnScriptRun& script, bool nested)
{
    std::string out = "<h3>" + std::string(nested ? "Nested script " : "Main section ") +
                      Escape(nested ? script.script : "[" + script.mainSection + "] of " + script.script) +
                      "</h3>";
    // Starting at 1 keeps the divisor nonzero when no command ended or every ended one took 0
    // seconds.
    VnLogTime longest = 1;
    for (const VnCommand& command : script.commands)
        if (command.ended)
            longest = std::max(longest, command.end - command.start);
    for (const VnCommand& command : script.commands) {
        const bool failed = command.ended && command.result != 0;
        const VnLogTime seconds = command.ended ? command.end - command.start : 0;
        out += std::string("<div class=\"cmd") + (failed ? " failed-cmd" : "") +
               "\"><span class=\"name\" title=\"" + Escape(command.section + "=" + command.command) + "\">" +
               Escape(command.section + "=" + command.command) + "</span><span class=\"bar " +
               (failed          ? "failed"
                : command.ended ? "ok"
                                : "unknown") +
               "\" style=\"width:" +
               Percent(20.0 + 60.0 * static_cast<double>(seconds) / static_cast<double>(longest)) +
               "\"></span><span>" +
               (failed          ? "failed (" + std::to_string(command.result) + ")"
                : command.ended ? Duration(seconds)
                                : std::string("did not end")) +
               "</span></div>";
    }
    if (script.commands.empty())
        out += "<div class=\"note\">No command ran.</div>";
    return out;
}

// An empty value yields no row at all, so absent details leave no blank cells. Only the value is
// escaped, so the name must be plain text without markup.
std::string Field(const char* name, const std::string& value)
{
    return value.empty() ? std::string()
                         : "<tr><td>" + std::string(name) + "</td><td>" + Escape(value) + "</td></tr>";
}

// Builds the section for the zero-based run index, shown and linked as index + 1. When the run has
// an exit code, that row is written and the outcome row is left out. The right column shows the
// first failure if there is one, otherwise the run's errors. Then come any restarts asked for and
// links to the runs that cleaned up after it.
std::string Run(const VnLogReport& report, size_t index)
{
    const VnRun& run = report.runs[index];
    const std::string cls = RunClass(run);
    std::string out = "<section class=\"run " + cls + "-run\" id=\"run-" + std::to_string(index + 1) +
                      "\"><h2>Run " + std::to_string(index + 1) + ": " + Escape(RunTitle(run)) +
                      "</h2><table class=\"fields\">";
    out += Field("when", FormatLogTime(run.start) + " to " + FormatLogTime(run.end).substr(11) + " (" +
                             Duration(run.end - run.start) + ")");
    out += Field("engine", run.version + (run.path.empty() ? "" : " at " + run.path));
    out += Field("command", run.commandLine) + Field("mode", run.mode) + Field("script", run.script) +
           Field("AppID", run.appId) + Field("time by step", run.timeBySteps);
    if (run.exitCode) {
        out += "<tr><td>exit code</td><td>" + Escape(ExitCodeText(*run.exitCode)) +
               " <span class=\"meaning\">" + Escape(VnExitCodeMeaning(*run.exitCode)) + "</span> <b>" +
               VnExitActionText(VnExitCodeAction(*run.exitCode)) + "</b></td></tr>";
    } else if (!run.outcome.empty()) {
        out += Field("outcome", run.outcome);
    }
    out += "</table>";
    if (!run.framed)
        out += "<p class=\"note\">" + Escape(kWithoutFullLogging) + "</p>";
    out += "<div class=\"body\"><div class=\"commands\">";
    bool top = true;
    for (const VnScriptRun& script : run.scripts) {
        out += Commands(script, !top);
        top = false;
    }
    if (!run.queued.empty()) {
        out += "<h3>Queued for the restart</h3><ul>";
        for (const std::string& item : run.queued)
            out += "<li>" + Escape(item) + "</li>";
        out += "</ul>";
    }
    out += "</div><div class=\"lines\">";
    if (run.failure) {
        const VnFailure& failure = *run.failure;
        out += "<h3 class=\"failed-title\">First failure: section [" + Escape(failure.section) + "], line " +
               std::to_string(failure.line) + " of " + Escape(failure.script) + "</h3>";
        // Copies the before lines, so the errors and the report entry are appended without
        // touching the run's record.
        std::vector<VnEntryIndex> lines = failure.before;
        lines.insert(lines.end(), failure.errors.begin(), failure.errors.end());
        if (failure.report)
            lines.push_back(*failure.report);
        out += LogLines(report, lines, "failure");
    } else if (!run.errors.empty()) {
        out += "<h3>Errors</h3>" + LogLines(report, run.errors, "failure");
    }
    if (!run.restarts.empty())
        out += "<h3>Restarts asked for</h3>" + LogLines(report, run.restarts, "plain");
    if ((!run.restarts.empty() || !run.queued.empty()) && run.cleanupAfter.empty())
        out += "<p class=\"note\">" + Escape(kNoCleanupServiceLogged) + "</p>";
    // cleanupAfter holds zero-based run indices, hence the + 1 to match the section ids.
    for (size_t after : run.cleanupAfter)
        out += "<p>Cleanup service after it: <a href=\"#run-" + std::to_string(after + 1) + "\">run " +
               std::to_string(after + 1) + "</a></p>";
    out += "</div></div></section>";
    return out;
}

// Places each run on a strip from the first run's start to the latest end, with a span of at least
// 1. Left is (start - first) / span and width is (end - start) / span. With first 100, last 200
// and a run from 150 to 175, the bar sits at 50% and is 25% wide. A run that starts before the
// first one gets a negative left, which Percent clamps to 0.
std::string Timeline(const VnLogReport& report)
{
    if (report.runs.empty())
        return {};
    const VnLogTime first = report.runs.front().start;
    VnLogTime last = first;
    for (const VnRun& run : report.runs)
        last = std::max(last, run.end);
    const double span = static_cast<double>(std::max<VnLogTime>(last - first, 1));
    std::string out = "<div class=\"timeline\" title=\"" + Escape(FormatLogTime(first)) + " to " +
                      Escape(FormatLogTime(last)) + "\">";
    for (size_t i = 0; i < report.runs.size(); ++i) {
        const VnRun& run = report.runs[i];
        out += "<a class=\"" + RunClass(run) + "\" href=\"#run-" + std::to_string(i + 1) + "\" title=\"" +
               Escape(std::to_string(i + 1) + ": " + RunTitle(run)) +
               "\" style=\"left:" + Percent(100.0 * static_cast<double>(run.start - first) / span) +
               ";width:" + Percent(100.0 * static_cast<double>(run.end - run.start) / span) + "\"></a>";
    }
    return out + "</div>";
}

// Lists restart events grouped by item, each linking to its run by one-based number and timed from
// its log entry. An empty list writes nothing.
std::string RestartWork(const VnLogReport& report)
{
    if (report.restartWork.empty())
        return {};
    std::string out = "<section class=\"run\"><h2>Restart work by item</h2><ul>";
    for (const VnRestartItem& item : report.restartWork) {
        out += "<li>" + Escape(item.item) + "<ul>";
        for (const VnRestartEvent& event : item.events)
            out += "<li><a href=\"#run-" + std::to_string(event.run + 1) + "\">run " +
                   std::to_string(event.run + 1) + "</a> at " +
                   Escape(FormatLogTime(report.entries[event.entry].time)) + ": " +
                   Escape(RestartStepName(event.step)) +
                   (event.detail.empty() ? std::string() : " (" + Escape(event.detail) + ")") + "</li>";
        out += "</ul></li>";
    }
    return out + "</ul></section>";
}

} // namespace

// Assembles the page in a fixed order. The problems list merges the context's input problems with
// each file's own problem, and it is left out when both are empty. A framework log gets
// failed-run, and so survives the failures-only filter, when its counts at positions 3 or 4 are
// nonzero.
std::string FormatHtmlReport(const VnLogReport& report, const VnReportContext& context)
{
    std::string out = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>vnlog: " +
                      std::to_string(report.runs.size()) + " runs</title><style>" + kStyle +
                      "</style></head><body>";
    out += "<header><h1>vnlog: the engine's logs";
    for (const std::string& given : context.given)
        out += " " + Escape(given);
    out += "</h1></header><main><p>" + std::to_string(report.files.size()) + " files, " +
           std::to_string(report.runs.size()) +
           " runs. <label><input type=\"checkbox\" id=\"failures-only\"> failures only</label> <span "
           "id=\"script-status\" class=\"note\">script not run</span></p>";
    std::string problems;
    for (const VnInputProblem& problem : context.problems)
        problems += "<li>" + Escape(problem.path + ": " + problem.message) + "</li>";
    for (const VnLogFile& file : report.files)
        if (!file.problem.empty())
            problems += "<li>" + Escape(file.name + ": " + file.problem) + "</li>";
    if (!problems.empty())
        out += "<ul class=\"problems\">" + problems + "</ul>";
    out += Timeline(report);
    for (size_t i = 0; i < report.runs.size(); ++i)
        out += Run(report, i);
    out += RestartWork(report);
    for (const VnFrameworkRun& run : report.framework) {
        out += "<section class=\"run " +
               std::string(run.counts[3] + run.counts[4] ? "failed-run" : "ok-run") +
               "\"><h2>Framework log " + Escape(run.logName) +
               (run.hasProcess ? ", process " + std::to_string(run.processId) : std::string()) + "</h2>";
        if (!run.problems.empty())
            out += LogLines(report, run.problems, "failure");
        out += "</section>";
    }
    out += "</main><script>" + std::string(kScript) + "</script></body></html>\n";
    return out;
}
