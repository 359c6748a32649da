#pragma once
// What the checks share: the script, what they found, and facts gathered once (the commands of the main
// sections, the directory IDs and variables the script sets). Windows-free.
#include "inf/script/Commands.h"
#include "programs/vnlint/checks/Lint.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A main-section line that names a section with a known command.
struct VnCommandUse
{
    const VnScriptLine* line;
    const VnCommandInfo* command;
    // The named section; null when the script has none.
    const VnScriptSection* section;
    bool uninstall;
};

class CVnLint
{
public:
    CVnLint(const VnScriptReading& reading, const VnLintOptions& options);

    const CVnScript& Script() const { return m_script; }
    const VnScriptReading& Reading() const { return m_reading; }
    // A line of the file as written, without its line break; empty beyond the end.
    std::u16string_view FileLine(unsigned number) const;
    const VnLintOptions& Options() const { return m_options; }

    // A field as the engine reads it, in code page 1252; empty for a missing field.
    std::string Text(const VnScriptLine& line, size_t index) const;
    // The same with the directory IDs of the stated system substituted: the path the engine works on.
    std::string Path(const VnScriptLine& line, size_t index) const;
    // The engine reads an empty field as a missing one.
    bool Has(const VnScriptLine& line, size_t index) const { return !Text(line, index).empty(); }
    // The fields after the key (a line of one field without '=' has none: that field is its key).
    size_t Values(const VnScriptLine& line) const
    {
        return line.keyless && line.fields.size() == 1 ? 0 : line.fields.size();
    }
    // A path from a drive or a share, or from a directory ID the script or the engine sets (SetupAPI
    // puts the folder in its place when the engine reads the field).
    bool IsFullPath(std::string_view path) const;
    // The path of a file beside the script (the engine's working folder) when text names one: a relative
    // path, or one below %33300%. None for any other path.
    std::optional<std::string> BesideScript(std::string_view path) const;
    // Reports a file the script names beside itself that is not there, when the files are at hand;
    // outcome says what the engine then does.
    void CheckBeside(unsigned line, std::string_view path, std::string_view what,
                     std::string_view outcome = {});

    // With the name the author most likely meant, when there is one.
    void Error(unsigned line, std::string_view rule, std::string message,
               std::optional<std::string> suggestion = std::nullopt);
    void Warning(unsigned line, std::string_view rule, std::string message,
                 std::optional<std::string> suggestion = std::nullopt);
    // Ordered by line, then as found.
    std::vector<VnFinding> TakeFindings();

    const std::vector<VnCommandUse>& CommandUses() const { return m_uses; }
    // The sections the script names with the command, once each.
    std::vector<const VnScriptSection*> SectionsOf(VnCommand command) const;
    // The script, the engine or SetupAPI itself sets the directory ID.
    bool SetsDirectoryId(std::int64_t id) const;
    // The folders the script's DirIDs and updatedirids lines give an ID, with the stated system's IDs
    // substituted; none for an ID the script does not set.
    std::vector<std::string> DirectoryIdFolders(std::uint32_t id) const;
    // The ID a "%<number>%" reference names; none for any other reference.
    static std::optional<std::int64_t> DirectoryIdOf(std::string_view reference);
    // A "%name%" reference of a directory-ID value that the engine replaces: a registry variable of
    // the script (exactly as its line writes it), or an environment variable the script gives a default
    // or the engine always has (without regard to case).
    bool DefinesVariable(std::string_view reference) const;
    // What the script's cabinets unpack beside it: names in lower case, levels split by backslashes.
    const std::set<std::string>& CabinetMembers();

private:
    void GatherCommandUses();
    void GatherDirectoryIds();
    void GatherVariables();

    const VnScriptReading& m_reading;
    const CVnScript& m_script;
    std::u16string_view m_text;
    // Where each file line starts in m_text, the first line first.
    std::vector<size_t> m_lineStarts;
    const VnLintOptions& m_options;
    std::vector<VnFinding> m_findings;
    std::vector<VnCommandUse> m_uses;
    std::set<std::uint32_t> m_directoryIds;
    std::multimap<std::uint32_t, const VnScriptLine*> m_directoryIdLines;
    std::set<std::string> m_registryVariables;
    std::set<std::string> m_environmentVariables;
    std::optional<std::set<std::string>> m_cabinetMembers;
};

// A finding; a suggestion, when there is one, is added to the message as "(did you mean '...'?)".
VnFinding VnMakeFinding(unsigned line, VnSeverity severity, std::string_view rule, std::string message,
                        std::optional<std::string> suggestion);

// The script's section most likely meant by a name it lacks (UTF-8), for "did you mean"; of equally
// near ones, a section no main-section line names.
std::optional<std::string> VnNearestSection(const CVnLint& lint, std::string_view name);

// The last level of a path: the file name, or the whole text without a backslash.
std::string VnLastLevel(std::string_view path);
// The path with one more level (or several); backslashes around the level are dropped and an empty level
// adds nothing.
std::string VnJoinLevel(std::string path, std::string_view level);

// Script text in a message: UTF-8.
std::string VnShown(std::string_view engineText);
std::string VnShown(std::u16string_view text);
// How to write a number the engine reads in decimal only: "write 2002" for "0x7D2"; the 32-bit pattern
// as a signed number where the engine reads one (exit codes).
std::string VnWriteDecimal(std::string_view text, bool asSigned = false);

// The checks, each over the whole script.
void VnCheckText(CVnLint& lint);
void VnCheckConfiguration(CVnLint& lint);
void VnCheckMainSections(CVnLint& lint);
void VnCheckTargets(CVnLint& lint);
void VnCheckCommandSections(CVnLint& lint);
void VnCheckReferences(CVnLint& lint);
void VnCheckServiceFiles(CVnLint& lint);
void VnCheckScriptPlaces(CVnLint& lint);
