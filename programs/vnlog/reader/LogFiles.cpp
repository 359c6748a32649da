/*
 * Turns one named byte buffer into a classified log file, then into entries. ClassifyLogFile must
 * run first: it sets the kind, the log name and the UTF-8 text. ReadLogFileEntries then parses
 * that text with the installer or framework line parser and appends entries to a vector shared
 * across files. Last comes DescribeProblem, which may reclassify a file that has no readable line
 * and clear its text.
 */
#include "programs/vnlog/reader/LogFiles.h"

#include "programs/vnlog/reader/LogText.h"

#include <algorithm>
#include <vector>

namespace {

std::string_view FileNameOf(std::string_view name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string Lower(std::string_view text)
{
    // Only ASCII letters are lowered; other bytes, including those of UTF-8 sequences, pass
    // unchanged.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// "Common003.log" -> "Common"; "setup.inf000.log" -> "setup.inf". A name without the rotation number
// is its own log name.
std::string LogNameOf(std::string_view fileName)
{
    std::string_view stem = fileName;
    // ".log" is matched in any case; a name shorter than four characters is compared whole and so
    // keeps every character.
    if (Lower(stem.substr(stem.size() >= 4 ? stem.size() - 4 : 0)) == ".log")
        stem.remove_suffix(4);
    // Three or more trailing digits form the rotation number, but only if something remains before
    // them. "Common003.log" loses "003", "v12.log" keeps "v12", and "12345.log" keeps "12345".
    size_t digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' &&
           stem[stem.size() - 1 - digits] <= '9')
        ++digits;
    return std::string(digits >= 3 && digits < stem.size() ? stem.substr(0, stem.size() - digits) : stem);
}

// The framework's folder is ...\VNLOGS\<product>\<component> (or ...\VNLOGS\<component>): its log is
// named by the folders above the file, up to VNLOGS.
std::string FrameworkLogNameOf(std::string_view name)
{
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> folders;
    // Collects every folder of the path, leaving out the file name. From the deepest folder up, at
    // most two are joined with '/', stopping at a folder named VNLOGS in any case.
    // "a/VNLOGS/Prod/Comp/x.log" gives "Prod/Comp", and a bare file name falls back to LogNameOf.
    for (size_t start = 0, slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        folders.push_back(path.substr(start, slash - start));
    std::string logName;
    for (size_t i = folders.size(), taken = 0; i-- > 0 && taken < 2 && Lower(folders[i]) != "vnlogs"; ++taken)
        logName = folders[i] + (logName.empty() ? "" : "/" + logName);
    return logName.empty() ? LogNameOf(FileNameOf(name)) : logName;
}

using LineParser = std::optional<VnLogLine> (*)(std::string_view, VnEntry*);

// Adapts ParseInstallerLine to the LineParser signature; the entry is not touched.
std::optional<VnLogLine> InstallerLine(std::string_view line, VnEntry*)
{
    return ParseInstallerLine(line);
}

std::optional<VnLogLine> FrameworkLine(std::string_view line, VnEntry* entry)
{
    VnFrameworkFields fields;
    // The process fields go onto the entry only when the line parsed; ReadEntries then fills the
    // rest of that same entry.
    std::optional<VnLogLine> parsed = ParseFrameworkLine(line, &fields);
    if (parsed) {
        entry->hasProcess = fields.hasProcess;
        entry->processId = fields.processId;
    }
    return parsed;
}

// Splits the UTF-8 text into entries: a line with a time stamp starts one, a line without continues
// the text of the one before (a message may hold line ends). NUL bytes mark a damaged line.
void ReadEntries(VnLogFile& file, uint32_t fileIndex, LineParser parse, std::vector<VnEntry>& entries)
{
    const std::string_view text = file.text;
    size_t at = 0;
    uint32_t lineNumber = 0;
    std::optional<size_t> open; // the entry whose text lines without a stamp continue
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const bool complete = end != std::string_view::npos;
        if (!complete)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        ++lineNumber;
        VnEntry entry;
        std::optional<VnLogLine> parsed;
        // A line holding a NUL is neither parsed nor joined to the open entry. It is counted as
        // unreadable and closes the open entry.
        const bool damaged = line.find('\0') != std::string_view::npos;
        if (!damaged)
            parsed = parse(line, &entry);
        if (parsed) {
            entry.time = parsed->time;
            entry.level = parsed->level;
            entry.file = fileIndex;
            entry.line = lineNumber;
            entry.bracket = parsed->bracket;
            entry.text = parsed->text;
            // open holds the index of the entry just pushed, so later stamp-less lines extend it.
            open = entries.size();
            entries.push_back(entry);
            ++file.entries;
        } else if (open && !damaged) {
            VnEntry& previous = entries[*open];
            std::string_view continued = line;
            // Only this line's trailing '\r's are trimmed. The view is then stretched from the
            // previous entry's start to the end of this line, which works because both lie in the
            // same file.text, so the message keeps the line ends in between.
            while (!continued.empty() && continued.back() == '\r')
                continued.remove_suffix(1);
            const char* start = previous.text.data();
            previous.text =
                std::string_view(start, static_cast<size_t>(continued.data() + continued.size() - start));
        } else if (!(line.empty() || line == "\r")) {
            if (file.unreadable++ == 0)
                file.firstUnreadable = lineNumber;
            open.reset();
        }
        // The engine ends every line: a last line without its end was cut short.
        if (!complete && !line.empty())
            file.truncated = true;
        // Without a final '\n', end is text.size(), so the loop ends after this line.
        at = complete ? end + 1 : end;
    }
    file.lines = lineNumber;
}

std::string Count(uint32_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void DescribeProblem(VnLogFile& file)
{
    // Only Installer and Framework files are described here; ClassifyLogFile has already given the
    // Empty kind its own problem text.
    if (file.kind != VnFileKind::Installer && file.kind != VnFileKind::Framework)
        return;
    // A crash can leave a block of zeros in a log: only a file without one readable line is binary.
    if (file.entries == 0) {
        const bool binary = LooksBinary(file.text);
        // After reclassification the file no longer counts as a log in the report header or in the
        // exit status.
        file.kind = binary ? VnFileKind::Binary : VnFileKind::Foreign;
        file.problem =
            binary ? "binary, not a text log" : "not a log of the engine: no line has its time stamp";
        file.text.clear();
        return;
    }
    std::string problem;
    if (file.unreadable > 0)
        problem = "damaged: " + Count(file.unreadable, "line", "lines") +
                  " could not be read (the first is line " + std::to_string(file.firstUnreadable) + ")";
    if (file.truncated)
        problem += std::string(problem.empty() ? "" : "; ") + "truncated: its last line is cut short";
    file.problem = problem;
}

} // namespace

VnLogFile ClassifyLogFile(std::string name, std::string bytes)
{
    VnLogFile file;
    file.name = std::move(name);
    const std::string fileName = Lower(FileNameOf(file.name));
    // Order matters: an empty buffer is Empty even when named log.ini, and log.ini is Settings
    // before the UTF-16 mark is checked. Anything else without the mark is read as an installer
    // log in the ANSI code page.
    if (bytes.empty()) {
        file.kind = VnFileKind::Empty;
        file.problem = "empty";
    } else if (fileName == "log.ini") {
        file.kind = VnFileKind::Settings;
    } else if (HasUtf16LeMark(bytes)) {
        file.kind = VnFileKind::Framework;
        file.logName = FrameworkLogNameOf(file.name);
        file.text = Utf16LeToUtf8(bytes);
    } else {
        file.kind = VnFileKind::Installer;
        file.logName = LogNameOf(FileNameOf(file.name));
        file.text = AnsiToUtf8(bytes);
    }
    return file;
}

void ReadLogFileEntries(VnLogFile& file, uint32_t fileIndex, std::vector<VnEntry>& entries)
{
    // fileIndex is this file's position among the report's files and is stored in each entry for
    // FileAndLine; Settings and Empty files add no entries but are still described.
    if (file.kind == VnFileKind::Installer)
        ReadEntries(file, fileIndex, InstallerLine, entries);
    else if (file.kind == VnFileKind::Framework)
        ReadEntries(file, fileIndex, FrameworkLine, entries);
    DescribeProblem(file);
}
