/*
 * Rebuilds the runs of a script object and of the cleanup service from one log. The log is given
 * as a stream of indices into the shared entries. ScriptStreamReader keeps a stack of open runs: a
 * run line pushes one, its return line moves it to the finished list, and each line between them
 * goes to the innermost open run. That run tracks its main section, its commands, the sections
 * being browsed and its failure. A failure comes either from a logged Failed_Inf line or is
 * rebuilt from a handler that returned nonzero inside a browsed section.
 */
#include "programs/vnlog/reader/ScriptRuns.h"

#include "log/FailureLine.h"
#include "log/EngineTexts.h"

#include <charconv>

namespace VnEngineText {

// Trailing spaces, CR and LF are trimmed, and the rest must be one whole long. For example, "-5
// \r" after the prefix gives -5, while "12x", an empty rest, a leading space or a value out of
// range give nullopt.
std::optional<long> NumberAfter(std::string_view text, std::string_view prefix)
{
    if (!StartsWith(text, prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

} // namespace VnEngineText

using namespace VnEngineText;

namespace {

// The text between the first '[' after prefix and the ']' that closes the text.
std::string BracketedAfter(std::string_view text, std::string_view prefix)
{
    // The prefix is removed without being checked, so the caller must already have matched it.
    // Trailing blanks and one closing ']' are dropped, so "Files] " gives "Files".
    text.remove_prefix(prefix.size());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (!text.empty() && text.back() == ']')
        text.remove_suffix(1);
    return std::string(text);
}

struct OpenSection
{
    std::string name;
    // Starts at -1; each entry line of the section adds one, so the first entry is 0.
    long line = -1; // index of the entry being handled, from 0
};

struct OpenScriptRun
{
    VnScriptRun run;
    // The stack of sections being browsed; the innermost is at the back.
    std::vector<OpenSection> sections;
};

class ScriptStreamReader
{
public:
    // Only a reference to entries is kept, so the vector must outlive the reader.
    ScriptStreamReader(const std::string& script, const std::vector<VnEntry>& entries)
        : m_script(script), m_entries(entries)
    {
    }

    void Read(VnEntryIndex index)
    {
        const VnEntry& entry = m_entries[index];
        const std::string_view text = entry.text;
        // A run line inside an open run pushes a nested run, and the lines that follow go to the
        // nested one until it returns.
        if (text == kScriptRun) {
            OpenScriptRun open;
            open.run.script = m_script;
            open.run.start = open.run.end = entry.time;
            open.run.first = open.run.last = index;
            m_open.push_back(std::move(open));
            return;
        }
        // Lines before the first run line belong to no run and are skipped.
        if (m_open.empty())
            return;
        OpenScriptRun& open = m_open.back();
        VnScriptRun& run = open.run;
        run.end = entry.time;
        run.last = index;
        // The order of these checks decides which reading a line gets. LoggedFailure is tried only
        // on lines that match none of the forms above it.
        if (std::optional<long> result = NumberAfter(text, kScriptRunReturns)) {
            run.ended = true;
            run.result = *result;
            Close();
        } else if (StartsWith(text, kMainSection) && run.mainSection.empty()) {
            run.mainSection = BracketedAfter(text, kMainSection);
        } else if (StartsWith(text, kCommandStart)) {
            StartCommand(run, index, text);
        } else if (std::optional<long> returned = NumberAfter(text, kCommandReturns)) {
            // A command's return goes only to the last command, and only while that command is
            // still open; otherwise the return is dropped.
            if (!run.commands.empty() && !run.commands.back().ended) {
                run.commands.back().ended = true;
                run.commands.back().end = entry.time;
                run.commands.back().result = *returned;
            }
        } else if (StartsWith(text, kBrowse)) {
            open.sections.push_back({BracketedAfter(text, kBrowse), -1});
        } else if (StartsWith(text, kBrowseEntry)) {
            if (!open.sections.empty())
                ++open.sections.back().line;
        } else if (text == kBrowseEmpty || StartsWith(text, kBrowseReturns)) {
            if (!open.sections.empty())
                open.sections.pop_back();
        } else if (std::optional<long> handler = NumberAfter(text, kHandlerReturned)) {
            // A nonzero handler return is rebuilt as a failure only inside a browsed section and
            // only when the run has none yet. It takes the innermost section and the index of its
            // current entry.
            if (*handler != 0 && !run.failure && !open.sections.empty()) {
                VnFailure failure;
                failure.reconstructed = true;
                failure.script = m_script;
                failure.section = open.sections.back().name;
                failure.line = open.sections.back().line;
                run.failure = failure;
            }
        } else if (!run.failure || run.failure->reconstructed) {
            if (std::optional<VnFailure> failure = LoggedFailure(text, index))
                run.failure = failure;
        }
    }

    std::vector<VnScriptRun> Finish()
    {
        // Runs that never returned are closed innermost first with ended false. Together with
        // Close this puts nested runs before the runs around them.
        while (!m_open.empty())
            Close();
        return std::move(m_done);
    }

private:
    // "..Trying to execute command vercopy under the main section [Files]"
    static void StartCommand(VnScriptRun& run, VnEntryIndex index, std::string_view text)
    {
        text.remove_prefix(kCommandStart.size());
        // The last separator is used, so a command name that holds the separator text keeps it. A
        // line with no separator adds no command.
        const size_t separator = text.rfind(kCommandSectionSeparator);
        if (separator == std::string_view::npos)
            return;
        VnCommand command;
        command.command = std::string(text.substr(0, separator));
        command.section = BracketedAfter(text.substr(separator), kCommandSectionSeparator);
        command.at = index;
        run.commands.push_back(std::move(command));
    }

    void Close()
    {
        VnScriptRun run = std::move(m_open.back().run);
        m_open.pop_back();
        // A command's start is taken from the time of its own line when its run closes.
        for (VnCommand& command : run.commands)
            if (command.start == 0)
                command.start = m_entries[command.at].time;
        m_done.push_back(std::move(run));
    }

    std::string m_script;
    const std::vector<VnEntry>& m_entries;
    std::vector<OpenScriptRun> m_open;
    std::vector<VnScriptRun> m_done;
};

} // namespace

std::vector<VnScriptRun> ReadScriptRuns(const std::string& script, const std::vector<VnEntry>& entries,
                                        const std::vector<VnEntryIndex>& stream)
{
    ScriptStreamReader reader(script, entries);
    for (VnEntryIndex index : stream)
        reader.Read(index);
    return reader.Finish();
}

std::vector<VnCleanupRun> ReadCleanupRuns(const std::vector<VnEntry>& entries,
                                          const std::vector<VnEntryIndex>& stream)
{
    std::vector<VnCleanupRun> runs;
    // A second run line while one is open starts a new run and leaves the earlier one unended.
    bool open = false;
    for (VnEntryIndex index : stream) {
        const VnEntry& entry = entries[index];
        if (entry.text == kCleanupRun) {
            runs.push_back({});
            runs.back().first = index;
            runs.back().start = runs.back().end = entry.time;
            open = true;
            continue;
        }
        if (!open)
            continue;
        VnCleanupRun& run = runs.back();
        run.end = entry.time;
        if (std::optional<long> result = NumberAfter(entry.text, kCleanupRunReturns)) {
            run.ended = true;
            run.result = *result;
            open = false;
        } else if (StartsWith(entry.text, kCleanupEntryProcessed)) {
            run.removed.emplace_back(entry.text.substr(kCleanupEntryProcessed.size()));
        } else if (entry.level >= VnLevel::Error) {
            run.errors.push_back(index);
        }
    }
    return runs;
}

std::optional<std::string> QueuedCleanupEntry(std::string_view text)
{
    if (!StartsWith(text, kCleanupEntryAdded))
        return std::nullopt;
    text.remove_prefix(kCleanupEntryAdded.size());
    const size_t section = text.find(kCleanupEntryAddedSection);
    // With no section separator the whole rest is returned.
    return std::string(text.substr(0, section));
}

std::optional<VnFailure> LoggedFailure(std::string_view text, VnEntryIndex index)
{
    const std::optional<VnFailureLine> line = ParseFailureLine(text);
    if (!line)
        return std::nullopt;
    VnFailure failure;
    failure.uninstall = line->uninstall;
    failure.script = line->script;
    failure.section = line->section;
    failure.line = line->line;
    // A failure built from the logged line points at that line and is not marked reconstructed.
    failure.report = index;
    return failure;
}
