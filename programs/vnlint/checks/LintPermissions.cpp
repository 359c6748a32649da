// "permissions": entries "<path>" (Everyone may read and run), "<path>=1" (Everyone has full control) and
// "<path>=2" followed by the parameter lines of one account.
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/ops/PermissionText.h"
#include "inf/script/ScriptText.h"
#include "inf/ops/RegValueData.h"

#include <limits>

namespace {

bool IsParameterKey(const std::string& key)
{
    return VnPermissionParameterKey(key) != VnPermissionKey::None;
}

// Only whether the text parses as a decimal within max matters; the parsed value is dropped.
bool IsDecimal(const std::string& text, uint32_t max)
{
    uint32_t value = 0;
    return VnParsePermissionNumber(text, max, &value);
}

// How to write a number given otherwise (hexadecimal, octal), when it is one the engine would take.
std::string DecimalHint(const std::string& text, std::uint64_t max)
{
    // The hint is only added when the C-style reading fits within max. With max 255, "0x7D2" gets
    // no hint; with the 32-bit maximum it gets " (write 2002)".
    std::optional<std::uint32_t> value = VnParseCNumber(text);
    return value && *value <= max ? " (" + VnWriteDecimal(text) + ")" : std::string();
}

void CheckParameter(CVnLint& lint, const VnScriptLine& line, const std::string& key, bool& authority,
                    bool& subAuthorities)
{
    constexpr uint32_t kMaxDword = std::numeric_limits<uint32_t>::max();
    if (VnSameIgnoringCase(key, "IDENTIFIERAUTHORITY")) {
        // A later IDENTIFIERAUTHORITY line of the same entry replaces the earlier outcome.
        authority = lint.Has(line, 1);
        if (authority && !IsDecimal(lint.Text(line, 1), 255))
            lint.Error(line.number, "number",
                       "IDENTIFIERAUTHORITY is a decimal number from 0 to 255" +
                           DecimalHint(lint.Text(line, 1), 255));
        return;
    }
    if (VnSameIgnoringCase(key, "SUBAUTHORITY")) {
        size_t count = 0;
        // Fields 1 to Values are scanned, and empty ones are skipped and not counted. Only the
        // last SUBAUTHORITY line decides subAuthorities.
        for (size_t i = 1; i <= lint.Values(line); ++i) {
            if (!lint.Has(line, i))
                continue;
            ++count;
            if (!IsDecimal(lint.Text(line, i), kMaxDword))
                lint.Error(line.number, "number",
                           "SUBAUTHORITY values are decimal numbers within 32 bits: '" +
                               VnShown(lint.Text(line, i)) + "' is not" +
                               DecimalHint(lint.Text(line, i), kMaxDword));
        }
        if (count > kVnMaxPermissionSubAuthorities)
            lint.Error(line.number, "field-limit", "a SID has at most 8 sub-authorities");
        subAuthorities = count > 0;
        return;
    }
    // Any other parameter key takes an access mask in field 1.
    if (!lint.Has(line, 1))
        lint.Warning(line.number, "permissions", key + " without a mask grants or denies nothing");
    else if (!IsDecimal(lint.Text(line, 1), kMaxDword))
        lint.Error(line.number, "number",
                   key + " is a decimal access mask; hexadecimal is not read" +
                       DecimalHint(lint.Text(line, 1), kMaxDword));
}

// The parameter lines after an account entry at index; returns the index of the last one taken.
size_t CheckAccountEntry(CVnLint& lint, const std::vector<VnScriptLine>& lines, size_t index)
{
    bool authority = false;
    bool subAuthorities = false;
    size_t last = index;
    // Parameter lines are taken until the first key that is no parameter, or until index
    // kVnLastPermissionParameterLine. Parameter keys after that are left to
    // VnCheckPermissionSection, which reports them as read as paths.
    for (size_t i = index + 1; i < lines.size() && i <= kVnLastPermissionParameterLine; ++i) {
        const std::string key = lint.Text(lines[i], 0);
        if (!IsParameterKey(key))
            break;
        CheckParameter(lint, lines[i], key, authority, subAuthorities);
        last = i;
    }
    // Both errors are reported on the account line itself, not on its parameters.
    if (!authority)
        lint.Error(
            lines[index].number, "permissions",
            "an account entry (=2) needs IDENTIFIERAUTHORITY on the lines after it, within the section's "
            "first five lines: the engine fails the line");
    else if (!subAuthorities)
        lint.Error(lines[index].number, "permissions",
                   "an account entry (=2) needs at least one SUBAUTHORITY value: the engine fails the line");
    // The caller resumes after this index, so the parameter lines are not checked again as paths.
    return last;
}

} // namespace

void VnCheckPermissionSection(CVnLint& lint, const VnNamedSection& named)
{
    const std::vector<VnScriptLine>& lines = named.section.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        const VnScriptLine& line = lines[i];
        const std::string path = lint.Text(line, 0);
        const std::string value = lint.Text(line, 1);
        // The result is not used: the path and value checks below still run.
        VnCheckFields(lint, line, "permissions", {"the file or folder"}, 1);
        if (IsParameterKey(path)) {
            lint.Error(
                line.number, "permissions",
                path + " belongs to an account entry (=2) within the section's first five lines; here the "
                       "engine reads it as a path");
            continue;
        }
        if (!path.empty() && !lint.IsFullPath(path))
            lint.Warning(line.number, "path", "'" + VnShown(path) + "' is no full path");
        // The loop's ++i then moves past the last parameter line. A path written alone gives the
        // same text at both indexes, which the case-insensitive comparison accepts as read and
        // run.
        if (value == "2")
            i = CheckAccountEntry(lint, lines, i);
        else if (value != "1" && !VnSameIgnoringCase(value, path))
            lint.Error(line.number, "permissions",
                       "unknown permission '" + VnShown(value) +
                           "': write the path alone (read and run), =1 (full control) or =2 (an account)");
    }
    // The warning goes on each uninstall main-section line that runs this section with the
    // permissions command.
    for (const VnCommandUse& use : lint.CommandUses())
        if (use.uninstall && use.section == &named.section && use.command->command == VnCommand::Permissions)
            lint.Warning(
                use.line->number, "uninstall",
                "permissions run when uninstalling too: the engine grants them again rather than undo them");
}
