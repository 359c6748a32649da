/*
 * Builds a VnLogReport from raw log files. It classifies and reads every file, then joins each
 * log's rotated files into one stream. Read fixes the order of the work: the Common log's frame
 * lines make framed runs, the script and cleanup logs yield script and cleanup runs, other
 * installer lines go to the framed run whose time window holds them, and leftovers are grouped
 * into unframed runs by time and script. The runs are then sorted and described, indexed by
 * restart item and linked to later cleanup-service runs. Framework logs are summarised per
 * process. Reader keeps its working state in members indexed by entry, stream or run.
 */
#include "programs/vnlog/reader/LogReport.h"

#include "log/RunFrame.h"
#include "programs/vnlog/reader/CommandLine.h"
#include "log/EngineTexts.h"
#include "platform/StepClock.h"
#include "programs/vnlog/reader/LogFiles.h"
#include "programs/vnlog/reader/RestartWork.h"
#include "programs/vnlog/reader/ScriptRuns.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

using namespace VnEngineText;

namespace {

constexpr VnLogTime kGroupGap = 60;    // seconds between lines that make separate runs without a frame
constexpr size_t kErrorsShown = 10;    // error lines shown before a failure
constexpr size_t kLinesBefore = 8;     // lines shown before the first of them
constexpr size_t kFrameworkShown = 50; // framework problems shown per process

constexpr VnLogTime kNoEnd = INT64_MAX;

// A log's entries across its rotated files, in file order and then line order. Entries of settings
// files and non-log files belong to no stream.
struct Stream
{
    std::string logName;
    std::vector<VnEntryIndex> entries;
};

// Where each entry stands in its log: the lines before a failure are those of its own log.
struct StreamPlace
{
    uint32_t stream = 0;
    uint32_t position = 0;
};

class Reader
{
public:
    // Holds the report by reference and fills it only through Read.
    explicit Reader(VnLogReport& report) : m_report(report) {}

    void Read(std::vector<VnLogInput> inputs)
    {
        // Each step relies on the ones before it: assignment needs the frame runs from ReadStream,
        // grouping takes what assignment left, and Describe needs the attached script runs to find
        // failures.
        ReadFiles(std::move(inputs));
        BuildStreams();
        for (uint32_t s = 0; s < m_streams.size(); ++s)
            ReadStream(s);
        AssignEntries();
        GroupUnframedEntries();
        AttachScriptAndCleanupRuns();
        // This final sort mixes the unframed runs in by start. m_runOf still holds indices from
        // before the sort, and it is not read again.
        std::sort(m_runs.begin(), m_runs.end(),
                  [](const Building& a, const Building& b) { return a.run.start < b.run.start; });
        for (Building& building : m_runs)
            Describe(building);
        // Run numbers recorded here are positions in the sorted m_runs. These match m_report.runs,
        // which is filled next in the same order.
        ReadRestartWork();
        for (Building& building : m_runs)
            m_report.runs.push_back(std::move(building.run));
        // Works on m_report.runs, so it must follow the move.
        LinkCleanupRuns();
        ReadFrameworkRuns();
    }

private:
    struct Building
    {
        VnRun run;
        std::vector<VnEntryIndex> members;
        VnLogTime windowEnd = kNoEnd;
        std::string script; // of its command line
    };

    void ReadFiles(std::vector<VnLogInput> inputs)
    {
        // Entries point into the files' texts: every file is in place before the first is read.
        m_report.files.reserve(inputs.size());
        for (VnLogInput& input : inputs) {
            m_report.files.push_back(ClassifyLogFile(std::move(input.name), std::move(input.bytes)));
            // Leaves the input's string definitely empty after the move, releasing anything it
            // still held.
            input.bytes = std::string();
        }
        m_fileEntries.resize(m_report.files.size());
        for (uint32_t i = 0; i < m_report.files.size(); ++i) {
            const auto begin = static_cast<VnEntryIndex>(m_report.entries.size());
            ReadLogFileEntries(m_report.files[i], i, m_report.entries);
            // Each file's entries are the half-open range [begin, end) of the indices it appended.
            m_fileEntries[i] = {begin, static_cast<VnEntryIndex>(m_report.entries.size())};
        }
    }

    // A log's rotated files, oldest first: by the time of their first line.
    void BuildStreams()
    {
        std::map<std::string, std::vector<uint32_t>> byName;
        for (uint32_t i = 0; i < m_report.files.size(); ++i) {
            const VnLogFile& file = m_report.files[i];
            // Files with no entries are left out, so each kept file has a first entry to sort by.
            // A framework log's key gets a prefix character, so it never joins an installer log of
            // the same name.
            if ((file.kind == VnFileKind::Installer || file.kind == VnFileKind::Framework) &&
                file.entries > 0)
                byName[(file.kind == VnFileKind::Framework ? "\x01" : "") + file.logName].push_back(i);
        }
        m_place.resize(m_report.entries.size());
        for (auto& [key, files] : byName) {
            // Stable sort: files whose first lines share a second keep their input order.
            std::stable_sort(files.begin(), files.end(), [this](uint32_t a, uint32_t b) {
                return m_report.entries[m_fileEntries[a].first].time <
                       m_report.entries[m_fileEntries[b].first].time;
            });
            Stream stream;
            stream.logName = m_report.files[files.front()].logName;
            // m_framework runs parallel to m_streams and tells the two kinds of stream apart.
            m_framework.push_back(m_report.files[files.front()].kind == VnFileKind::Framework);
            for (uint32_t file : files)
                for (VnEntryIndex e = m_fileEntries[file].first; e < m_fileEntries[file].second; ++e) {
                    // Records each entry's stream and position, which Explain uses to order lines
                    // within one log.
                    m_place[e] = {static_cast<uint32_t>(m_streams.size()),
                                  static_cast<uint32_t>(stream.entries.size())};
                    stream.entries.push_back(e);
                }
            m_streams.push_back(std::move(stream));
        }
        m_assigned.assign(m_report.entries.size(), false);
    }

    void ReadStream(uint32_t s)
    {
        const Stream& stream = m_streams[s];
        if (m_framework[s])
            return;
        // Names are map keys, so at most one installer stream is named Common or Cleanup. That is
        // why Cleanup's runs are assigned rather than appended.
        if (stream.logName == "Common")
            ReadFrames(stream);
        else if (stream.logName == "Cleanup")
            m_cleanupRuns = ReadCleanupRuns(m_report.entries, stream.entries);
        else {
            std::vector<VnScriptRun> runs = ReadScriptRuns(stream.logName, m_report.entries, stream.entries);
            m_scriptRuns.insert(m_scriptRuns.end(), std::make_move_iterator(runs.begin()),
                                std::make_move_iterator(runs.end()));
        }
    }

    // "Installer Invoked" ... "Installer Exits" in the Common log: one run each, with its lines.
    void ReadFrames(const Stream& stream)
    {
        // Lines before the first invoked line are skipped. An invoked line while a run is still
        // open starts another run, and the open one stays unended for CloseWindows to close.
        Building* open = nullptr;
        for (VnEntryIndex index : stream.entries) {
            const VnEntry& entry = m_report.entries[index];
            const std::string_view text = entry.text;
            if (text == VnRunFrame::kInvoked) {
                m_runs.push_back({});
                // open is taken again after each push_back, so it never points into storage that
                // was moved.
                open = &m_runs.back();
                open->run.framed = true;
                open->run.fullLogging = true;
                open->run.start = open->run.end = entry.time;
            }
            if (!open)
                continue;
            open->members.push_back(index);
            m_assigned[index] = true;
            open->run.end = entry.time;
            if (StartsWith(text, VnRunFrame::kVersion))
                open->run.version = text.substr(sizeof(VnRunFrame::kVersion) - 1);
            else if (StartsWith(text, VnRunFrame::kPath))
                open->run.path = text.substr(sizeof(VnRunFrame::kPath) - 1);
            else if (StartsWith(text, VnRunFrame::kCommandLine))
                open->run.commandLine = text.substr(sizeof(VnRunFrame::kCommandLine) - 1);
            else if (std::optional<long> code = NumberAfter(text, VnRunFrame::kReturns))
                open->run.exitCode = static_cast<uint32_t>(*code);
            else if (text == VnRunFrame::kExits) {
                open->run.ended = true;
                open->windowEnd = entry.time;
                open = nullptr;
            }
        }
    }

    // A run without its exit lines (the process died, or a later run began) reaches up to the next.
    // The framed runs stay first in m_runs, by start, with the latest end of any run up to each.
    void CloseWindows()
    {
        std::sort(m_runs.begin(), m_runs.end(),
                  [](const Building& a, const Building& b) { return a.run.start < b.run.start; });
        // Only frame runs exist at this point, so the first m_framedRuns entries are exactly the
        // framed runs. Runs grouped later are appended after them.
        m_framedRuns = m_runs.size();
        VnLogTime latest = INT64_MIN;
        for (size_t i = 0; i < m_runs.size(); ++i) {
            Building& building = m_runs[i];
            if (!building.run.ended)
                building.windowEnd = i + 1 < m_runs.size() ? m_runs[i + 1].run.start : kNoEnd;
            building.script = ScriptOfCommandLine(building.run.commandLine);
            latest = std::max(latest, building.windowEnd);
            // m_latestEnd[i] is the latest window end among runs 0..i. With ends 100, 50 and 80 it
            // holds 100, 100, 100, which lets RunAt stop scanning back once no earlier run can
            // reach t.
            m_latestEnd.push_back(latest);
        }
    }

    // The framed run whose time holds t (the logs keep seconds only, and two runs can share one): the
    // one the entry's log or bracket names; for a line that starts something, the first after the run
    // its log was at (the logs' lines follow the runs in order); for any other, the earliest.
    std::optional<size_t> RunAt(VnLogTime t, std::string_view logName, std::string_view bracket, bool starts,
                                std::optional<size_t> at)
    {
        // after is the first framed run that starts later than t; only runs before it can hold t.
        const auto after =
            std::upper_bound(m_runs.begin(), m_runs.begin() + static_cast<long>(m_framedRuns), t,
                             [](VnLogTime time, const Building& b) { return time < b.run.start; });
        std::vector<size_t> candidates, named;
        // Scans backward and inserts at the front, so candidates and named stay in ascending run
        // order.
        for (size_t i = static_cast<size_t>(after - m_runs.begin()); i-- > 0 && m_latestEnd[i] >= t;) {
            const Building& building = m_runs[i];
            if (t > building.windowEnd)
                continue;
            candidates.insert(candidates.begin(), i);
            // A run is named when its script equals the entry's log name or begins the entry's
            // bracket.
            if (!building.script.empty() &&
                (logName == building.script || StartsWith(bracket, building.script)))
                named.insert(named.begin(), i);
        }
        const std::vector<size_t>& choice = named.empty() ? candidates : named;
        if (choice.empty())
            return std::nullopt;
        // Example: runs 3 and 4 both start in second 100 and the log was at run 3, so a starting
        // line at 100 goes to run 4. If no choice lies after at, the latest choice is taken.
        if (starts && at)
            for (size_t i : choice)
                if (i > *at)
                    return i;
        return starts && at ? choice.back() : choice.front();
    }

    // A log's lines follow each other in time: a line stays with the run of the line before it while
    // that run's time holds it, unless it starts a script or a cleanup list of its own.
    void AssignEntries()
    {
        CloseWindows();
        m_runOf.assign(m_report.entries.size(), std::nullopt);
        for (size_t i = 0; i < m_runs.size(); ++i)
            for (VnEntryIndex index : m_runs[i].members)
                m_runOf[index] = i;
        for (uint32_t s = 0; s < m_streams.size(); ++s) {
            if (m_framework[s])
                continue;
            std::optional<size_t> current;
            for (VnEntryIndex index : m_streams[s].entries) {
                // Frame lines already belong to their run and leave current unchanged.
                if (m_assigned[index])
                    continue;
                const VnEntry& entry = m_report.entries[index];
                const bool starts = entry.text == kScriptRun || entry.text == kCleanupListOpened;
                const bool holds = current && m_runs[*current].run.start <= entry.time &&
                                   entry.time <= m_runs[*current].windowEnd;
                // A starting line searches again even when current still holds it. If that search
                // finds nothing, the line stays with current.
                if (!holds || starts) {
                    const std::optional<size_t> found =
                        RunAt(entry.time, m_streams[s].logName, entry.bracket, starts, current);
                    if (found || !holds)
                        current = found;
                }
                if (current) {
                    m_runs[*current].members.push_back(index);
                    m_assigned[index] = true;
                    m_runOf[index] = current;
                } else {
                    // Lines that no framed run holds are grouped later into unframed runs.
                    m_unassigned.push_back(index);
                }
            }
        }
    }

    // The script an entry belongs to: its bracket's, or its log's for a script's own log (whose bracket
    // holds the id alone).
    std::string ScriptOf(const VnEntry& entry) const
    {
        std::string script = ScriptOfBracket(entry.bracket);
        const std::string& logName = m_report.files[entry.file].logName;
        if (script.empty() && logName != "Common" && logName != "Cleanup")
            script = logName;
        return script;
    }

    // Without full logging there are no frames: lines close in time of one script make one run; another
    // script, a long pause, or a line in a later second than one that ends a run starts the next.
    void GroupUnframedEntries()
    {
        // Stable sort: lines within one second keep their stream order.
        std::stable_sort(m_unassigned.begin(), m_unassigned.end(), [this](VnEntryIndex a, VnEntryIndex b) {
            return m_report.entries[a].time < m_report.entries[b].time;
        });
        Building* group = nullptr;
        VnLogTime closedAt = kNoEnd; // the second of a line that ended the group
        for (VnEntryIndex index : m_unassigned) {
            const VnEntry& entry = m_report.entries[index];
            const std::string script = ScriptOf(entry);
            // A new run starts at the first line, at a line in a later second than a closing line,
            // after a pause over kGroupGap since the group's last line, or at a different known
            // script. A line with no script joins any group. Lines at 100, 150 and 215 make runs
            // {100, 150} and {215}, since 215 - 150 = 65.
            if (!group || entry.time > closedAt || entry.time - group->run.end > kGroupGap ||
                (!script.empty() && !group->run.script.empty() && script != group->run.script)) {
                m_runs.push_back({});
                group = &m_runs.back();
                group->run.start = entry.time;
                closedAt = kNoEnd;
            }
            group->members.push_back(index);
            // The group is the last run, so its index is size - 1.
            m_runOf[index] = m_runs.size() - 1;
            group->run.end = entry.time;
            // The run's script comes from its first line that has one.
            if (group->run.script.empty())
                group->script = group->run.script = script;
            // Lines in the same second as a closing line still join this run.
            if (entry.text == kSucceededWithRestart || StartsWith(entry.text, kInstallFailed))
                closedAt = entry.time;
        }
        for (Building& building : m_runs)
            if (!building.run.framed)
                building.windowEnd = building.run.end;
    }

    // A script's or the cleanup service's run goes with the run its first line went to.
    void AttachScriptAndCleanupRuns()
    {
        for (VnScriptRun& script : m_scriptRuns)
            if (const std::optional<size_t> run = m_runOf[script.first])
                m_runs[*run].run.scripts.push_back(std::move(script));
        for (VnCleanupRun& cleanup : m_cleanupRuns)
            if (const std::optional<size_t> run = m_runOf[cleanup.first])
                m_runs[*run].run.cleanupRuns.push_back(std::move(cleanup));
        // The run's own script first, then the nested ones as they began.
        for (Building& building : m_runs)
            std::stable_sort(building.run.scripts.begin(), building.run.scripts.end(),
                             [&building](const VnScriptRun& a, const VnScriptRun& b) {
                                 const bool aTop = a.script == building.script,
                                            bTop = b.script == building.script;
                                 return aTop != bTop ? aTop : a.start < b.start;
                             });
    }

    void Describe(Building& building)
    {
        VnRun& run = building.run;
        // Stable sort: members within a second keep the order in which they were added.
        std::stable_sort(building.members.begin(), building.members.end(),
                         [this](VnEntryIndex a, VnEntryIndex b) {
                             return m_report.entries[a].time < m_report.entries[b].time;
                         });
        if (!run.commandLine.empty()) {
            run.mode = ModeOfCommandLine(run.commandLine);
            run.script = ScriptOfCommandLine(run.commandLine);
        }
        if (run.mode.empty() && !run.cleanupRuns.empty())
            run.mode = "cleanup service";
        for (VnEntryIndex index : building.members)
            Note(run, index);
        // A failure logged in the run's own lines wins. Otherwise the first failing script is
        // used, in the order sorted when the scripts were attached.
        if (!run.failure)
            for (const VnScriptRun& script : run.scripts)
                if (script.failure) {
                    run.failure = script.failure;
                    break;
                }
        if (run.failure)
            Explain(*run.failure, building.members);
        // Outcome text is derived only when no exit code was logged.
        if (!run.exitCode)
            run.outcome = OutcomeOf(run, building.members);
    }

    void Note(VnRun& run, VnEntryIndex index)
    {
        const VnEntry& entry = m_report.entries[index];
        const std::string_view text = entry.text;
        // A Detail line in an unframed run shows that full logging was on; framed runs are already
        // marked.
        if (entry.level == VnLevel::Detail && !run.framed)
            run.fullLogging = true;
        const std::optional<VnRestartLine> restart = ReadRestartLine(text);
        // Error and Critical lines count, except restart notices.
        if (entry.level >= VnLevel::Error && !(restart && IsRestartNotice(restart->step)))
            run.errors.push_back(index);
        if (StartsWith(text, kRebootRequired) || StartsWith(text, kRestartRequest) ||
            StartsWith(text, kRestartRefused) || text == kSucceededWithRestart)
            run.restarts.push_back(index);
        if (std::optional<std::string> queued = QueuedCleanupEntry(text))
            run.queued.push_back(*queued);
        if (StartsWith(text, kVnStepSummary))
            run.timeBySteps = text.substr(std::string_view(kVnStepSummary).size());
        // The first app id found wins, whether it comes from a bracket or from a line that sets
        // it.
        if (run.appId.empty()) {
            const std::string appId = AppIdOfBracket(entry.bracket);
            if (!appId.empty())
                run.appId = appId;
            else if (StartsWith(text, kAppIdSet))
                run.appId = text.substr(kAppIdSet.size());
        }
        if (!run.failure)
            run.failure = LoggedFailure(text, index);
    }

    // The error lines before the failure: those of its own log that come before its line, and those of
    // the other logs from an earlier second (the logs keep seconds only). Then the lines of the same log
    // before the first of them.
    void Explain(VnFailure& failure, const std::vector<VnEntryIndex>& members)
    {
        const std::vector<VnEntry>& entries = m_report.entries;
        std::optional<uint32_t> stream;
        // The failure's stream is the one holding its report line; otherwise it is the stream of
        // its script's own log.
        if (failure.report)
            stream = m_place[*failure.report].stream;
        for (uint32_t s = 0; !stream && s < m_streams.size(); ++s)
            if (m_streams[s].logName == failure.script)
                stream = s;
        for (VnEntryIndex index : members) {
            if (entries[index].level < VnLevel::Error || index == failure.report)
                continue;
            const StreamPlace place = m_place[index];
            // With a report line, errors in its own stream count if their position is earlier, and
            // errors in other streams count if their second is earlier. Without a report line,
            // every error of the script's stream counts.
            const bool before = failure.report ? (place.stream == *stream
                                                      ? place.position < m_place[*failure.report].position
                                                      : entries[index].time < entries[*failure.report].time)
                                               : stream && place.stream == *stream;
            if (before)
                failure.errors.push_back(index);
        }
        if (failure.errors.size() > kErrorsShown)
            failure.errors.erase(failure.errors.begin(), failure.errors.end() - kErrorsShown);
        // Context is anchored at the earliest kept error in the failure's own stream, or else at
        // the report line.
        std::optional<VnEntryIndex> anchor = failure.report;
        for (VnEntryIndex index : failure.errors)
            if (stream && m_place[index].stream == *stream) {
                anchor = index;
                break;
            }
        if (!anchor)
            return;
        const StreamPlace place = m_place[*anchor];
        const std::vector<VnEntryIndex>& lines = m_streams[place.stream].entries;
        // Takes up to kLinesBefore lines before the anchor: at position 20 these are 12..19, and
        // at position 5 they are 0..4.
        const uint32_t from = place.position > kLinesBefore ? place.position - kLinesBefore : 0;
        for (uint32_t p = from; p < place.position; ++p)
            failure.before.push_back(lines[p]);
    }

    std::string OutcomeOf(const VnRun& run, const std::vector<VnEntryIndex>& members) const
    {
        // Scans from the last member, so the latest closing line decides the outcome.
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            const std::string_view text = m_report.entries[*it].text;
            if (text == kSucceededWithRestart)
                return "success with a restart needed (exit code 1)";
            if (StartsWith(text, kInstallFailed))
                return "the installation failed and withdrew its cleanup entries";
        }
        if (run.failure)
            return run.failure->uninstall ? "the uninstallation stopped at a failing line"
                                          : "the script stopped at a failing line";
        if (run.framed)
            return "the run ended without its exit lines: the process was stopped or crashed";
        return "";
    }

    // Items compare as the cleanup list compares them: without regard to case.
    void ReadRestartWork()
    {
        // Maps each lowercased item to its index in restartWork.
        std::unordered_map<std::string, size_t> byItem;
        for (size_t run = 0; run < m_runs.size(); ++run) {
            const VnRun& built = m_runs[run].run;
            const bool service = built.mode == "cleanup service" || !built.cleanupRuns.empty();
            for (VnEntryIndex index : m_runs[run].members) {
                std::optional<VnRestartLine> line = ReadRestartLine(m_report.entries[index].text, service);
                if (!line || line->item.empty())
                    continue;
                std::string key = line->item;
                // tolower receives the byte as unsigned char, so bytes above 127 are valid
                // arguments.
                std::transform(key.begin(), key.end(), key.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                const auto [found, added] = byItem.emplace(key, m_report.restartWork.size());
                if (added)
                    m_report.restartWork.push_back({line->item, {}});
                m_report.restartWork[found->second].events.push_back(
                    {line->step, run, index, std::move(line->detail)});
            }
        }
    }

    // Runs of the cleanup service after a run that asked for a restart or queued entries.
    void LinkCleanupRuns()
    {
        std::vector<VnRun>& runs = m_report.runs;
        std::optional<size_t> next;
        // Walks backward so that next is the nearest later service run. next is updated after the
        // check, so a service run never links to itself.
        for (size_t i = runs.size(); i-- > 0;) {
            if ((!runs[i].restarts.empty() || !runs[i].queued.empty()) && next)
                runs[i].cleanupAfter.push_back(*next);
            if (!runs[i].cleanupRuns.empty() || runs[i].mode == "cleanup service")
                next = i;
        }
    }

    void ReadFrameworkRuns()
    {
        for (uint32_t s = 0; s < m_streams.size(); ++s) {
            if (!m_framework[s])
                continue;
            // Keyed per stream by whether a process id was read and by its value. Lines without an
            // id share one run, and the same id in two logs makes two runs.
            std::map<std::pair<bool, uint32_t>, size_t> byProcess;
            for (VnEntryIndex index : m_streams[s].entries) {
                const VnEntry& entry = m_report.entries[index];
                const auto key = std::make_pair(entry.hasProcess, entry.processId);
                auto [it, added] = byProcess.emplace(key, m_report.framework.size());
                if (added) {
                    VnFrameworkRun run;
                    run.logName = m_streams[s].logName;
                    run.hasProcess = entry.hasProcess;
                    run.processId = entry.processId;
                    run.start = entry.time;
                    m_report.framework.push_back(std::move(run));
                }
                VnFrameworkRun& run = m_report.framework[it->second];
                run.end = entry.time;
                // counts is indexed by the level's underlying value.
                ++run.counts[static_cast<size_t>(entry.level)];
                // Only the first kFrameworkShown warnings or worse are kept, while the counts
                // still include every line.
                if (entry.level >= VnLevel::Warning && run.problems.size() < kFrameworkShown)
                    run.problems.push_back(index);
            }
        }
    }

    VnLogReport& m_report;
    std::vector<std::pair<VnEntryIndex, VnEntryIndex>> m_fileEntries;
    std::vector<Stream> m_streams;
    std::vector<bool> m_framework;
    std::vector<StreamPlace> m_place;
    std::vector<bool> m_assigned;
    std::vector<std::optional<size_t>> m_runOf; // the run each entry went to, by index into m_runs
    std::vector<VnEntryIndex> m_unassigned;
    std::vector<Building> m_runs;
    size_t m_framedRuns = 0;
    std::vector<VnLogTime> m_latestEnd;
    std::vector<VnScriptRun> m_scriptRuns;
    std::vector<VnCleanupRun> m_cleanupRuns;
};

} // namespace

std::unique_ptr<VnLogReport> ReadLogReport(std::vector<VnLogInput> inputs)
{
    auto report = std::make_unique<VnLogReport>();
    // Reader only borrows the report during Read, and the returned report owns everything that was
    // filled in.
    Reader(*report).Read(std::move(inputs));
    return report;
}
