// "regobfuscate", "reglink", "delreglink" and "delreg64".
#include "programs/vnlint/checks/LintCommands.h"
#include "inf/script/ScriptText.h"

#include "inf/ops/RegValueData.h"
#include "inf/script/Nearest.h"
#include "inf/script/RegistryRootNames.h"

namespace {

// AddReg flag bits the engine acts on.
constexpr std::uint32_t kDeleteValue = 0x4;
constexpr std::uint32_t kAppend = 0x8;
constexpr std::uint32_t kKeyOnly = 0x10;
constexpr std::uint32_t kKeyOnlyCommon = 0x2000;

// Reads field `index` and accepts it when VnFindRegistryRoot finds it. Otherwise it reports an
// error and returns false, so callers skip checks that need a known root. A name is suggested only
// for a non-empty root; an empty field gets no suggestion.
bool CheckRoot(CVnLint& lint, const VnScriptLine& line, size_t index, std::string_view command)
{
    const std::string root = lint.Text(line, index);
    if (VnFindRegistryRoot(root))
        return true;
    std::string message =
        root.empty() ? std::string(command) + " needs a registry root in field " + std::to_string(index)
                     : "'" + VnShown(root) + "' is no registry root";
    message += ": the roots are HKCR, HKCU, HKLM and HKU, in capitals; the line fails";
    lint.Error(line.number, "registry", message,
               root.empty() ? std::nullopt : VnNearestName(root, {"HKCR", "HKCU", "HKLM", "HKU"}));
    return false;
}

void CheckValue(CVnLint& lint, const VnScriptLine& line, std::uint32_t type)
{
    std::vector<std::string> values;
    // Gathers fields 5 through lint.Values(line). On a line with four fields the vector stays
    // empty and the missing-value error below fires.
    for (size_t i = 5; i <= lint.Values(line); ++i)
        values.push_back(lint.Text(line, i));
    if (values.empty() || values.front().empty()) {
        lint.Error(line.number, "registry", "the value (field 5) is missing: the line fails");
        return;
    }
    VnValueBytes bytes;
    // Binary and none types must build into bytes from every gathered field. Other types are
    // judged by field 5 alone.
    if ((type == kVnRegBinary || type == kVnRegNone) &&
        VnBuildBinaryData(values, &bytes) != VnBinaryData::Built)
        lint.Error(line.number, "registry",
                   "binary data is one or two hexadecimal digits per field, from field 5 on: the line fails");
    // Extra fields are warned about from field 5 on only for single-field types. Binary and
    // multi-string values use them all.
    if (type != kVnRegBinary && type != kVnRegNone && type != kVnRegMultiSz)
        VnWarnIgnoredFields(lint, line, 5, "a string or number value");
    if (type == kVnRegDword && !VnParseCNumber(values.front()))
        lint.Error(line.number, "number",
                   "'" + VnShown(values.front()) +
                       "' is no 32-bit number (decimal, 0x hexadecimal or 0 octal)");
}

// The checks run in a fixed order: root, flags, value type, delete, key-only, append, then the
// value. Each failure returns, so one line gets at most one of these errors.
void CheckObfuscateLine(CVnLint& lint, const VnScriptLine& line)
{
    if (!CheckRoot(lint, line, 1, "regobfuscate"))
        return;
    const std::string flagsText = lint.Text(line, 4);
    std::optional<std::uint32_t> flags =
        flagsText.empty() ? std::optional<std::uint32_t>(0) : VnParseCNumber(flagsText);
    if (!flags) {
        lint.Error(line.number, "number",
                   "flags '" + VnShown(flagsText) +
                       "' are no number (decimal, 0x hexadecimal or 0 octal): the line fails");
        return;
    }
    std::uint32_t type = 0;
    if (VnChooseValueType(*flags, &type) != VnValueTypeChoice::Chosen) {
        lint.Error(line.number, "registry",
                   "flags " + VnShown(flagsText) + " choose no value type the engine writes");
        return;
    }
    // Deleting needs only the subkey and no value, so the value check is skipped.
    if (*flags & kDeleteValue) {
        if (!lint.Has(line, 2))
            lint.Error(line.number, "registry",
                       "deleting a value needs the subkey (field 2): the line fails");
        return;
    }
    if (*flags & (kKeyOnly | kKeyOnlyCommon))
        return;
    if ((*flags & kAppend) && type != kVnRegMultiSz) {
        lint.Error(line.number, "registry",
                   "appending (0x8) works on a multi-string (0x10000) only: the line fails");
        return;
    }
    CheckValue(lint, line, type);
}

void CheckLinkLines(CVnLint& lint, const std::vector<VnScriptLine>& lines, bool withTarget)
{
    // reglink reads its first two lines and delreglink only its first. For example, a reglink
    // section with LinkKey, Target and a third line gets a warning on the third line only.
    const size_t needed = withTarget ? 2 : 1;
    bool link = false;
    bool target = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const VnScriptLine& line = lines[i];
        // A section that "reglink" creates and "delreglink" removes keeps its Target line for the first.
        const bool sharedTarget = !withTarget && VnSameIgnoringCase(lint.Text(line, 0), "Target");
        if (i >= needed && sharedTarget)
            continue;
        if (i >= needed) {
            lint.Warning(line.number, "field-count",
                         "the engine reads only the section's first " +
                             std::string(withTarget ? "two lines" : "line") + ": this one is ignored");
            continue;
        }
        const std::string key = lint.Text(line, 0);
        const bool isLink = VnSameIgnoringCase(key, "LinkKey");
        const bool isTarget = withTarget && VnSameIgnoringCase(key, "Target");
        // An unknown key is reported and leaves both flags unset, so the section-wide error below
        // also fires.
        if (!isLink && !isTarget) {
            lint.Error(line.number, "registry",
                       "'" + VnShown(key) + "' is neither LinkKey" + (withTarget ? " nor Target" : "") +
                           ": the line fails");
            continue;
        }
        link = link || isLink;
        target = target || isTarget;
        // The HKLM comparison runs only once CheckRoot has accepted the root, so a bad root gives
        // one error, not two.
        if (CheckRoot(lint, line, 1, key) && isTarget && lint.Text(line, 1) != "HKLM")
            lint.Error(line.number, "registry", "a link's target must lie under HKLM: the line fails");
        if (!lint.Has(line, 2))
            lint.Error(line.number, "registry", key + " needs its subkey (field 2): the line fails");
        VnWarnIgnoredFields(lint, line, 2, key);
    }
    // An empty section gets no error. Otherwise the error goes on its first line when LinkKey, or
    // for reglink Target, never appeared among the lines read.
    if (!lines.empty() && (!link || (withTarget && !target)))
        lint.Error(lines.front().number, "registry",
                   withTarget ? "reglink needs a LinkKey and a Target line as the section's first two lines"
                              : "delreglink needs a LinkKey line as the section's first line");
}

// Each line of a delreg64 section must be a 64BitKey line with a known root and a subkey.
void CheckDelReg64Line(CVnLint& lint, const VnScriptLine& line)
{
    const std::string key = lint.Text(line, 0);
    if (!VnSameIgnoringCase(key, "64BitKey")) {
        lint.Error(line.number, "registry", "'" + VnShown(key) + "' is no 64BitKey line: the line fails");
        return;
    }
    // The subkey is checked only when the root is valid. Extra fields are warned about either way.
    if (CheckRoot(lint, line, 1, "64BitKey") && !lint.Has(line, 2))
        lint.Error(line.number, "registry", "64BitKey needs its subkey (field 2): the line fails");
    VnWarnIgnoredFields(lint, line, 2, "64BitKey");
}

} // namespace

void VnCheckRegistrySection(CVnLint& lint, const VnNamedSection& named)
{
    const std::vector<VnScriptLine>& lines = named.section.lines;
    // Each section is judged by the checks its command's row names. Only the four registry
    // families are handled here.
    switch (VnCommandRow(named.command).checks) {
    case VnLintChecks::ObfuscatedValueLines:
        for (const VnScriptLine& line : lines)
            CheckObfuscateLine(lint, line);
        break;
    case VnLintChecks::RegistryLinkLines:
        CheckLinkLines(lint, lines, true);
        break;
    case VnLintChecks::RegistryLinkDeletionLines:
        CheckLinkLines(lint, lines, false);
        break;
    case VnLintChecks::RegistryDeletionLines:
        for (const VnScriptLine& line : lines)
            CheckDelReg64Line(lint, line);
        break;
    case VnLintChecks::CabinetLines:
    case VnLintChecks::VersionCopyLines:
    case VnLintChecks::RenameCopyLines:
    case VnLintChecks::FolderDeletionLines:
    case VnLintChecks::FullFolderLines:
    case VnLintChecks::SubScripts:
    case VnLintChecks::Services:
    case VnLintChecks::Programs:
    case VnLintChecks::Permissions:
    case VnLintChecks::SetupSection:
    case VnLintChecks::Configuration:
        // Not a registry section: VnCheckCommandSections sends it to its own family.
        break;
    }
}
