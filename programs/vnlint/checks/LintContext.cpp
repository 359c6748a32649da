/*
 * Holds a parsed script for the lint checks and answers their questions about it. The constructor
 * indexes where each line of the raw text starts, then collects three things in a fixed order:
 * which sections the main sections run through commands, which directory IDs are defined, and
 * which variables are set. The order matters because the later two steps read the command uses
 * through SectionsOf. Checks then ask whether a directory ID or variable is defined, or whether a
 * path is full or lies beside the script. They report errors and warnings, which TakeFindings
 * sorts by line and hands over.
 */
#include "programs/vnlint/checks/LintContext.h"

#include "inf/VariableText.h"
#include "inf/ops/FileOpsText.h"
#include "inf/ops/RegValueData.h"
#include "inf/script/MainSections.h"
#include "inf/script/Nearest.h"
#include "inf/script/ScriptText.h"

#include <algorithm>
#include <array>

namespace {

// The engine's own directory IDs: common files, application data, the engine's folder, the working
// folder, the installer folder, program files.
constexpr std::array<std::uint32_t, 6> kEngineDirectoryIds = {33000, 33100, 33200, 33300, 33400, 33500};

// Environment variables every process of the engine has.
constexpr std::string_view kAlwaysSet[] = {"ALLUSERSPROFILE",
                                           "APPDATA",
                                           "COMMONPROGRAMFILES",
                                           "COMMONPROGRAMFILES(X86)",
                                           "COMMONPROGRAMW6432",
                                           "COMPUTERNAME",
                                           "COMSPEC",
                                           "HOMEDRIVE",
                                           "HOMEPATH",
                                           "LOCALAPPDATA",
                                           "NUMBER_OF_PROCESSORS",
                                           "OS",
                                           "PATH",
                                           "PATHEXT",
                                           "PROCESSOR_ARCHITECTURE",
                                           "PROCESSOR_IDENTIFIER",
                                           "PROCESSOR_LEVEL",
                                           "PROGRAMDATA",
                                           "PROGRAMFILES",
                                           "PROGRAMFILES(X86)",
                                           "PROGRAMW6432",
                                           "PUBLIC",
                                           "SYSTEMDRIVE",
                                           "SYSTEMROOT",
                                           "TEMP",
                                           "TMP",
                                           "USERDOMAIN",
                                           "USERNAME",
                                           "USERPROFILE",
                                           "WINDIR"};
// Set by a factory preparation for its target's locale.
constexpr std::string_view kFactoryLocale = "VarnexLocaleId";

// SetupAPI's own directory IDs: the absolute path (-1), the script's folder (1), the system folders
// from 10 to 55 and the shell folders from 16384 on.
bool IsSetupApiDirectoryId(std::int64_t id)
{
    // Shell folder IDs run from 16384 through 16447, so 16448 is rejected; 0, 2 to 9 and 56 are
    // rejected too.
    return id == -1 || id == 1 || (id >= 10 && id <= 55) || (id >= 16384 && id < 16384 + 0x40);
}

// The working folder: files the package brings lie beside the script.
constexpr std::string_view kWorkingFolderReference = "%33300%\\";

} // namespace

// Engine text is read as code page 1252 and converted to UTF-8 so it can be shown in messages.
std::string VnShown(std::string_view engineText)
{
    return VnCp1252ToUtf8(engineText);
}

// Wide text is first brought down to code page 1252, so both overloads show a name the same way.
std::string VnShown(std::u16string_view text)
{
    return VnCp1252ToUtf8(VnToCp1252(text));
}

// Section names that no command use targets come first in the candidate list, and used ones
// follow. Which candidate wins on a tie is decided by VnNearestName.
std::optional<std::string> VnNearestSection(const CVnLint& lint, std::string_view name)
{
    std::vector<std::string> unnamed;
    std::vector<std::string> named;
    for (const VnScriptSection& section : lint.Script().Sections()) {
        const bool used =
            std::any_of(lint.CommandUses().begin(), lint.CommandUses().end(),
                        [&section](const VnCommandUse& use) { return use.section == &section; });
        (used ? named : unnamed).push_back(VnShown(section.name));
    }
    unnamed.insert(unnamed.end(), named.begin(), named.end());
    return VnNearestName(VnShown(name), unnamed);
}

// Returns the text after the last backslash: "a\\b\\c" gives "c". A path with no backslash comes
// back whole, and a trailing backslash gives an empty string.
std::string VnLastLevel(std::string_view path)
{
    const size_t slash = path.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Backslashes are trimmed from both ends of level only, so "C:\\x" joined with "\\y\\" gives
// "C:\\x\\y". An empty or all-backslash level returns path unchanged.
std::string VnJoinLevel(std::string path, std::string_view level)
{
    while (!level.empty() && level.front() == '\\')
        level.remove_prefix(1);
    while (!level.empty() && level.back() == '\\')
        level.remove_suffix(1);
    if (level.empty())
        return path;
    return path.empty() ? std::string(level) : path + "\\" + std::string(level);
}

// Parses a C-style number into 32 bits. With asSigned the bits are read as a signed value, so
// "0xFFFFFFFF" gives "write -1" and otherwise "write 4294967295". Text that does not parse gets
// the generic hint.
std::string VnWriteDecimal(std::string_view text, bool asSigned)
{
    std::optional<std::uint32_t> value = VnParseCNumber(text);
    if (!value)
        return "write it in decimal digits";
    return "write " + (asSigned ? std::to_string(static_cast<std::int32_t>(*value)) : std::to_string(*value));
}

CVnLint::CVnLint(const VnScriptReading& reading, const VnLintOptions& options)
    : m_reading(reading), m_script(reading.script), m_text(reading.text), m_options(options)
{
    m_lineStarts.push_back(0);
    for (size_t at = m_text.find(u'\n'); at != std::u16string_view::npos; at = m_text.find(u'\n', at + 1))
        m_lineStarts.push_back(at + 1);
    // GatherDirectoryIds and GatherVariables look up sections through m_uses, so this call must
    // come first.
    GatherCommandUses();
    GatherDirectoryIds();
    GatherVariables();
}

// Lines are numbered from 1, and 0 or a number past the end gives an empty view. On the last line
// find returns npos and substr clamps to the end of the text. A trailing carriage return is
// dropped so CRLF files read the same as LF files.
std::u16string_view CVnLint::FileLine(unsigned number) const
{
    if (number == 0 || number > m_lineStarts.size())
        return {};
    const size_t start = m_lineStarts[number - 1];
    std::u16string_view line = m_text.substr(start, m_text.find(u'\n', start) - start);
    if (!line.empty() && line.back() == u'\r')
        line.remove_suffix(1);
    return line;
}

std::string CVnLint::Text(const VnScriptLine& line, size_t index) const
{
    // A missing field reads as an empty string, so callers cannot tell an absent field from an
    // empty one.
    return m_script.Field(line, index).value_or(std::string());
}

std::string CVnLint::Path(const VnScriptLine& line, size_t index) const
{
    // Same as Text, but Field also receives the configured directory IDs.
    return m_script.Field(line, index, &m_options.directoryIds).value_or(std::string());
}

VnFinding VnMakeFinding(unsigned line, VnSeverity severity, std::string_view rule, std::string message,
                        std::optional<std::string> suggestion)
{
    // The suggestion is shown in the message and also kept in its own field, which is empty when
    // there is none.
    if (suggestion)
        message += " (did you mean '" + *suggestion + "'?)";
    return {line, severity, std::move(message), std::string(rule), suggestion.value_or("")};
}

void CVnLint::Error(unsigned line, std::string_view rule, std::string message,
                    std::optional<std::string> suggestion)
{
    m_findings.push_back(
        VnMakeFinding(line, VnSeverity::Error, rule, std::move(message), std::move(suggestion)));
}

void CVnLint::Warning(unsigned line, std::string_view rule, std::string message,
                      std::optional<std::string> suggestion)
{
    m_findings.push_back(
        VnMakeFinding(line, VnSeverity::Warning, rule, std::move(message), std::move(suggestion)));
}

std::vector<VnFinding> CVnLint::TakeFindings()
{
    // A finding about the file as a whole stands at its first line.
    for (VnFinding& finding : m_findings)
        finding.line = finding.line ? finding.line : 1;
    // A stable sort keeps findings on the same line in the order they were reported.
    std::stable_sort(m_findings.begin(), m_findings.end(),
                     [](const VnFinding& a, const VnFinding& b) { return a.line < b.line; });
    return std::move(m_findings);
}

std::vector<const VnScriptSection*> CVnLint::SectionsOf(VnCommand command) const
{
    // Collects the distinct target sections of one command in order of first use. Uses whose
    // target section does not exist have a null section and are skipped.
    std::vector<const VnScriptSection*> sections;
    for (const VnCommandUse& use : m_uses)
        if (use.command->command == command && use.section &&
            std::find(sections.begin(), sections.end(), use.section) == sections.end())
            sections.push_back(use.section);
    return sections;
}

void CVnLint::GatherCommandUses()
{
    // Only main sections are scanned. A line counts when field 1 names a known command and field 0
    // names a target. The target lookup may return null, and the use is still kept so checks can
    // flag the missing section.
    for (const VnScriptSection& main : m_script.Sections()) {
        const VnMainBase base = VnMainSectionBase(main.name);
        if (base == VnMainBase::None)
            continue;
        for (const VnScriptLine& line : main.lines) {
            const VnCommandInfo* command = VnFindCommand(Text(line, 1));
            std::optional<std::u16string> section = m_script.WideField(line, 0);
            if (!command || !section || section->empty())
                continue;
            m_uses.push_back({&line, command, m_script.Find(*section), base == VnMainBase::Uninstall});
        }
    }
}

void CVnLint::GatherDirectoryIds()
{
    // The engine's own IDs always count as defined, even with no section declaring them.
    m_directoryIds.insert(kEngineDirectoryIds.begin(), kEngineDirectoryIds.end());
    std::vector<const VnScriptSection*> sections = SectionsOf(VnCommand::UpdateDirIds);
    // The DirIDs section is read whether or not a command runs it.
    if (const VnScriptSection* dirIds = m_script.Find("DirIDs"))
        sections.push_back(dirIds);
    for (const VnScriptSection* section : sections)
        for (const VnScriptLine& line : section->lines) {
            std::uint32_t id = 0;
            // Keys below 32768 are not recorded. Each defining line is kept per ID, so one ID can
            // map to several folders.
            if (VnReadDirectoryIdKey(Text(line, 0), &id) && id >= 32768) {
                m_directoryIds.insert(id);
                m_directoryIdLines.emplace(id, &line);
            }
        }
}

void CVnLint::GatherVariables()
{
    std::vector<const VnScriptSection*> sections = SectionsOf(VnCommand::UpdateEnvVars);
    for (const char* name : {"env-var", "env-var64"})
        if (const VnScriptSection* section = m_script.Find(name))
            sections.push_back(section);
    for (const VnScriptSection* section : sections)
        for (const VnScriptLine& line : section->lines) {
            const std::string key = Text(line, 0);
            // Registry variables keep their key exactly as written. Default ones are stored
            // lowercased under EnvironmentNameOf, so lookups of environment names ignore case.
            // Lines of an unknown kind are ignored.
            switch (VariableKindOf(Text(line, 1))) {
            case VnVariableKind::Registry:
                m_registryVariables.insert(key);
                break;
            case VnVariableKind::Default:
                m_environmentVariables.insert(LowerAscii(EnvironmentNameOf(key)));
                break;
            case VnVariableKind::Unknown:
                break;
            }
        }
}

bool CVnLint::SetsDirectoryId(std::int64_t id) const
{
    // The id > 0 test keeps negative IDs from wrapping through the unsigned cast. For example,
    // 33300 is found in the engine set, and -5 fails both tests.
    return IsSetupApiDirectoryId(id) || (id > 0 && m_directoryIds.count(static_cast<std::uint32_t>(id)) != 0);
}

std::vector<std::string> CVnLint::DirectoryIdFolders(std::uint32_t id) const
{
    // Each defining line's field 1 is read as a path. An ID with no defining line, such as an
    // engine ID, yields an empty list.
    std::vector<std::string> folders;
    const auto [first, last] = m_directoryIdLines.equal_range(id);
    for (auto at = first; at != last; ++at)
        folders.push_back(Path(*at->second, 1));
    return folders;
}

std::optional<std::int64_t> CVnLint::DirectoryIdOf(std::string_view reference)
{
    // Requiring at least three characters guarantees digits is non-empty before front() is read.
    // "%-1%" gives -1 and "%33300%" gives 33300, while "%%", "%-%" and "%x%" give nullopt.
    if (reference.size() < 3 || reference.front() != '%' || reference.back() != '%')
        return std::nullopt;
    std::string_view digits = reference.substr(1, reference.size() - 2);
    const bool negative = digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // Ten digits at most, so stoll cannot overflow: 9999999999 fits in 64 bits.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::int64_t value = std::stoll(std::string(digits));
    return negative ? -value : value;
}

bool CVnLint::IsFullPath(std::string_view path) const
{
    if (VnIsFullPath(path))
        return true;
    // Beyond VnIsFullPath, a path counts as full when it opens with a defined directory ID
    // reference followed by nothing or a backslash. "%10%\\x" is full, "%10%x" is not, and
    // "%99%\\x" is not unless 99 is otherwise defined.
    const size_t close = path.size() > 1 && path.front() == '%' ? path.find('%', 1) : std::string_view::npos;
    if (close == std::string_view::npos)
        return false;
    std::optional<std::int64_t> id = DirectoryIdOf(path.substr(0, close + 1));
    return id && SetsDirectoryId(*id) && (close + 1 == path.size() || path[close + 1] == '\\');
}

std::optional<std::string> CVnLint::BesideScript(std::string_view path) const
{
    // The prefix match ignores case and needs text after it, so "%33300%\\a.cab" gives "a.cab" but
    // "%33300%\\" alone does not match here.
    if (path.size() > kWorkingFolderReference.size() &&
        VnSameIgnoringCase(path.substr(0, kWorkingFolderReference.size()), kWorkingFolderReference))
        return std::string(path.substr(kWorkingFolderReference.size()));
    // Any other path counts as relative to the script only when it has no variable reference, no
    // leading backslash and is not full.
    if (path.empty() || IsFullPath(path) || path.front() == '\\' || path.find('%') != std::string_view::npos)
        return std::nullopt;
    return std::string(path);
}

namespace {

// Lowercases ASCII and turns forward slashes into backslashes, so cabinet member names and script
// paths compare alike.
std::string FoldedPath(std::string_view path)
{
    std::string folded = LowerAscii(path);
    std::replace(folded.begin(), folded.end(), '/', '\\');
    return folded;
}

} // namespace

const std::set<std::string>& CVnLint::CabinetMembers()
{
    // The set is built on the first call and cached, so the cabinetMembers callback runs at most
    // once per cabinet line.
    if (m_cabinetMembers)
        return *m_cabinetMembers;
    m_cabinetMembers.emplace();
    for (const VnCommandUse& use : m_uses) {
        // Only ExtractCab uses on the install side count. Without a callback the set stays empty.
        if (use.command->command != VnCommand::ExtractCab || use.uninstall || !use.section ||
            !m_options.cabinetMembers)
            continue;
        for (const VnScriptLine& line : use.section->lines) {
            std::optional<std::string> cabinet = BesideScript(Text(line, 0));
            std::optional<std::vector<std::string>> members =
                cabinet ? m_options.cabinetMembers(*cabinet) : std::nullopt;
            for (const std::string& member : members.value_or(std::vector<std::string>()))
                m_cabinetMembers->insert(FoldedPath(member));
        }
    }
    return *m_cabinetMembers;
}

void CVnLint::CheckBeside(unsigned line, std::string_view path, std::string_view what,
                          std::string_view outcome)
{
    std::optional<std::string> beside = BesideScript(path);
    // No error is reported when the path is not beside-script, when there is no fileBeside
    // callback, when the file exists, or when an install-time cabinet holds it.
    if (!beside || !m_options.fileBeside || m_options.fileBeside(*beside) ||
        CabinetMembers().count(FoldedPath(*beside)))
        return;
    Error(line, "missing-file",
          std::string(what) + " '" + VnShown(*beside) +
              "' is neither beside the script nor in a cabinet it unpacks" +
              (outcome.empty() ? std::string() : ": " + std::string(outcome)));
}

bool CVnLint::DefinesVariable(std::string_view reference) const
{
    // Expects the reference with one delimiter character at each end, such as "%NAME%", and at
    // least two characters long. Registry variables match with exact case, with or without the
    // delimiters. Environment names, the always-set list and the factory locale variable ignore
    // case, and the last applies only when the factory option is on.
    const std::string_view name = reference.substr(1, reference.size() - 2);
    if (m_registryVariables.count(std::string(reference)) || m_registryVariables.count(std::string(name)))
        return true;
    return m_environmentVariables.count(LowerAscii(name)) ||
           std::any_of(std::begin(kAlwaysSet), std::end(kAlwaysSet),
                       [name](std::string_view set) { return VnSameIgnoringCase(set, name); }) ||
           (m_options.factory && VnSameIgnoringCase(name, kFactoryLocale));
}
