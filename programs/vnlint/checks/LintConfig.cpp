// The sections the engine reads before the main section: "installer_config" (and the "UserConfig"
// sections that repeat it), the variables, the directory IDs, the progress DLL, shared packages.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/VariableText.h"
#include "inf/ops/FileOpsText.h"
#include "inf/script/ConfigKeys.h"
#include "inf/script/Nearest.h"
#include "inf/script/RegistryRootNames.h"
#include "inf/script/ScriptText.h"
#include "platform/VersionCompare.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// SetupSetDirectoryIdA refuses the IDs below this one (DIRID_USER), on Windows as under Wine.
constexpr std::uint32_t kFirstUserDirectoryId = 32768;

std::vector<std::string> ConfigKeyNames()
{
    // The candidates VnNearestName picks a "did you mean" from for an unknown key.
    std::vector<std::string> names;
    for (const VnConfigKeyInfo& info : VnConfigKeys())
        names.emplace_back(info.name);
    return names;
}

// Why the engine cannot compare a version: a part that is no decimal number, or fewer than three parts.
std::string VersionProblem(const std::string& version)
{
    // Called only once CompareVersions has refused the version. "1.2" gives "it has 2 parts";
    // "1.x.3" stops at part 'x'. Spaces and tabs pass as digits.
    size_t parts = 0;
    // start may equal the size, so a trailing dot yields an empty last part: "1.2." reports part
    // '' as no decimal number.
    for (size_t start = 0; start <= version.size(); ++parts) {
        // min turns npos into the end of the text, so the last part runs to the end.
        const size_t dot = std::min(version.find('.', start), version.size());
        const std::string part = version.substr(start, dot - start);
        if (part.empty() || part.find_first_not_of("0123456789 \t") != std::string::npos)
            return "part '" + VnShown(part) + "' is no decimal number";
        start = dot + 1;
    }
    return "it has " + std::to_string(parts) + " parts, and the engine compares versions of 3 or 4";
}

// The engine compares the version with the installed one; one it cannot compare skips the check.
void CheckVersionToInstall(CVnLint& lint, const VnScriptLine& line, const std::string& version)
{
    // Comparing the version with itself only tests whether the engine can compare it at all.
    if (CompareVersions(version, version, '.') == VNVER_NOT_COMPARABLE) {
        lint.Error(line.number, "version",
                   "VersionToInstall '" + VnShown(version) +
                       "' cannot be compared, so no version check is done: " + VersionProblem(version) +
                       " (write e.g. 1.2.0.0)");
        return;
    }
    // More than three dots means five or more parts: "1.2.3.4.5" warns.
    if (std::count(version.begin(), version.end(), '.') > 3)
        lint.Warning(line.number, "version",
                     "VersionToInstall '" + VnShown(version) +
                         "' has more than 4 parts: the engine ignores the rest");
}

// The root of an AddReg line, which SetupAPI reads without regard to case and in its long form too.
std::optional<VnRegistryRoot> AddRegRoot(const std::string& name)
{
    // Both the short and the long names, matched without regard to case: "hklm" and
    // "Hkey_Local_Machine" both give LocalMachine.
    static constexpr std::pair<std::string_view, VnRegistryRoot> kRoots[] = {
        {"HKCR", VnRegistryRoot::ClassesRoot},  {"HKEY_CLASSES_ROOT", VnRegistryRoot::ClassesRoot},
        {"HKCU", VnRegistryRoot::CurrentUser},  {"HKEY_CURRENT_USER", VnRegistryRoot::CurrentUser},
        {"HKLM", VnRegistryRoot::LocalMachine}, {"HKEY_LOCAL_MACHINE", VnRegistryRoot::LocalMachine},
        {"HKU", VnRegistryRoot::Users},         {"HKEY_USERS", VnRegistryRoot::Users}};
    for (const auto& [text, root] : kRoots)
        if (VnSameIgnoringCase(name, text))
            return root;
    return std::nullopt;
}

std::string_view TrimmedKey(std::string_view subkey)
{
    // Outer backslashes are dropped from both ends, so "\Software\X\" matches "Software\X".
    while (!subkey.empty() && subkey.front() == '\\')
        subkey.remove_prefix(1);
    while (!subkey.empty() && subkey.back() == '\\')
        subkey.remove_suffix(1);
    return subkey;
}

// The AddReg lines of the setup sections the script installs with that write the value a version line
// reads.
std::vector<const VnScriptLine*> Writers(CVnLint& lint, const VnScriptLine& versionLine)
{
    // The version line holds the root in field 1, the subkey in field 2 and the value name in
    // field 3. CheckInstalledVersionKey calls this only after the root was found, so an AddReg
    // line with an unknown root never matches.
    const std::optional<VnRegistryRoot> root = VnFindRegistryRoot(lint.Text(versionLine, 1));
    const std::string subkey = lint.Text(versionLine, 2);
    const std::string name = lint.Text(versionLine, 3);
    std::vector<const VnScriptLine*> writers;
    for (const VnCommandUse& use : lint.CommandUses()) {
        // Only install uses of Setup sections count; an uninstall writes no version the engine
        // reads before installing.
        if (use.command->command != VnCommand::Setup || use.uninstall || !use.section)
            continue;
        for (const VnScriptLine& directive : use.section->lines) {
            if (!VnSameIgnoringCase(lint.Text(directive, 0), "AddReg"))
                continue;
            // Fields 1 to Values are the AddReg section names; a missing field or a name with no
            // section is skipped.
            for (size_t i = 1; i <= lint.Values(directive); ++i) {
                const VnScriptSection* values =
                    lint.Has(directive, i) ? lint.Script().Find(*lint.Script().WideField(directive, i))
                                           : nullptr;
                if (!values)
                    continue;
                for (const VnScriptLine& value : values->lines)
                    if (AddRegRoot(lint.Text(value, 1)) == root &&
                        VnSameIgnoringCase(TrimmedKey(lint.Text(value, 2)), TrimmedKey(subkey)) &&
                        VnSameIgnoringCase(lint.Text(value, 3), name))
                        writers.push_back(&value);
            }
        }
    }
    return writers;
}

// AddReg flags as SetupGetIntField reads them: hexadecimal after "0x", else decimal.
std::uint32_t AddRegFlags(const std::string& text)
{
    // "0x" with nothing after it is read as decimal and gives 0; "0x10001" gives 65537. Text with
    // no digits gives 0, which counts as a string below.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return static_cast<std::uint32_t>(std::strtoul(text.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10));
}

// The line writes a string: no type bits (FLG_ADDREG_TYPE_MASK), no deletion (FLG_ADDREG_DELVAL) and a
// value at all (not FLG_ADDREG_KEYONLY).
bool WritesString(CVnLint& lint, const VnScriptLine& line)
{
    // An empty or "0" flag field writes a string; "0x1" sets a type bit and "0x4" a deletion bit,
    // so neither does.
    constexpr std::uint32_t kTypeMask = 0xFFFF0001;
    constexpr std::uint32_t kDeleteOrKeyOnly = 0x4 | 0x10;
    return (AddRegFlags(lint.Text(line, 4)) & (kTypeMask | kDeleteOrKeyOnly)) == 0;
}

// The line writes where a read in the given view looks. SetupAPI in the engine's 32-bit process writes the
// 32-bit view unless FLG_ADDREG_64BITKEY (0x1000) asks for the 64-bit one; the views differ on 64-bit
// Windows below HKLM\\Software only.
bool InView(CVnLint& lint, const VnScriptLine& writer, bool view64)
{
    constexpr std::uint32_t kKey64 = 0x1000;
    constexpr std::string_view kSoftware = "Software";
    const std::string written = lint.Text(writer, 2);
    const std::string_view subkey = TrimmedKey(written);
    // Only HKLM with a subkey that is "Software" or begins with "Software\" is redirected;
    // "SoftwareX" is not, and such a line matches either view.
    const bool redirected = AddRegRoot(lint.Text(writer, 1)) == VnRegistryRoot::LocalMachine &&
                            subkey.size() >= kSoftware.size() &&
                            VnSameIgnoringCase(subkey.substr(0, kSoftware.size()), kSoftware) &&
                            (subkey.size() == kSoftware.size() || subkey[kSoftware.size()] == '\\');
    // A redirected line matches only the view its 64-bit flag selects.
    return !redirected || ((AddRegFlags(lint.Text(writer, 4)) & kKey64) != 0) == view64;
}

// The engine only reads the installed version, as a string: the script writes it or the check never fires.
void CheckVersionWritten(CVnLint& lint, const VnScriptLine& line, const std::string& key, bool view64)
{
    const std::vector<const VnScriptLine*> writers = Writers(lint, line);
    std::vector<const VnScriptLine*> strings;
    std::copy_if(writers.begin(), writers.end(), std::back_inserter(strings),
                 [&](const VnScriptLine* writer) { return WritesString(lint, *writer); });
    // The suggested AddReg line repeats the version line's root, subkey and value name; "0x1000"
    // is for the 64-bit view.
    const std::string fix =
        "write it with the version you install, e.g. in an AddReg section: " + VnShown(lint.Text(line, 1)) +
        ",\"" + VnShown(lint.Text(line, 2)) + "\"," + VnShown(lint.Text(line, 3)) + "," +
        (view64 ? "0x1000" : "0") + ",\"1.0.0.0\"";
    // One string writer in the view the key reads is enough for no warning.
    if (std::any_of(strings.begin(), strings.end(),
                    [&](const VnScriptLine* writer) { return InView(lint, *writer, view64); }))
        return;
    // The three cases, in order: strings written only in the other view, values written but not as
    // strings, and nothing written. Each warning cites the first line of its kind.
    if (!strings.empty())
        lint.Warning(line.number, "unwritten-version",
                     key + " reads the " + (view64 ? "64" : "32") + "-bit registry view, but line " +
                         std::to_string(strings.front()->number) + " writes the value in the " +
                         (view64 ? "32" : "64") +
                         "-bit one: on 64-bit Windows the engine finds no installed version and the version "
                         "check never fires; " +
                         fix);
    else if (!writers.empty())
        lint.Warning(
            line.number, "unwritten-version",
            key + " names a value that line " + std::to_string(writers.front()->number) +
                " writes with flags '" + VnShown(lint.Text(*writers.front(), 4)) +
                "', not as a string: the engine reads only a string value (REG_SZ), finds no installed "
                "version and the version check never fires; " +
                fix);
    else
        lint.Warning(
            line.number, "unwritten-version",
            key +
                " names a value no AddReg line of the script's setup sections writes: the engine "
                "only reads it, so it finds no installed version and the version check never fires; " +
                fix);
}

void CheckInstalledVersionKey(CVnLint& lint, const VnScriptLine& line, const std::string& key)
{
    // Only the four capitalized names pass here, unlike the AddReg roots above.
    const std::string root = lint.Text(line, 1);
    if (!VnFindRegistryRoot(root)) {
        lint.Error(line.number, "version",
                   key + " names the registry root '" + VnShown(root) +
                       "': the roots are HKCR, HKCU, HKLM and HKU, in capitals; no version check is done",
                   VnNearestName(root, {"HKCR", "HKCU", "HKLM", "HKU"}));
        return;
    }
    // A missing subkey ends the check of the line; nested scripts skip the search for a writer.
    if (!lint.Has(line, 2))
        lint.Error(line.number, "version", key + " has no subkey (field 2): no version check is done");
    else if (!lint.Options().nested)
        CheckVersionWritten(lint, line, key, VnFindConfigKey(key) == VnConfigKey::CurrentVersionRegKey64);
    if (line.fields.size() > 3)
        lint.Warning(line.number, "field-count",
                     key +
                         " takes a root, a subkey and a value name: the fields after the third are ignored");
}

// Flags are on exactly when their value begins with '1'.
void CheckFlag(CVnLint& lint, const VnScriptLine& line, const std::string& key, const std::string& value)
{
    // CheckConfigLine has already ruled out an empty value. "10" is on, "0" is off without a
    // warning, and "yes" is off with one.
    if (value.front() != '0' && value.front() != '1')
        lint.Warning(line.number, "flag",
                     key + "=" + VnShown(value) +
                         " is off: a flag is on only when its value begins with '1'");
}

// One line of "installer_config" or of a "UserConfig" section. userConfig: the script's configuration
// is read already, so the keys that keep their first value cannot change.
void CheckConfigLine(CVnLint& lint, const VnScriptLine& line, bool userConfig)
{
    const std::string key = lint.Text(line, 0);
    const std::string value = lint.Text(line, 1);
    // A line without a key or a value gets only this warning.
    if (key.empty() || value.empty()) {
        lint.Warning(line.number, "config-value",
                     "configuration line '" + VnShown(key) + "' has no value: the engine skips it");
        return;
    }
    std::optional<VnConfigKey> known = VnFindConfigKey(key);
    if (!known) {
        lint.Warning(line.number, "unknown-config-key",
                     "unknown configuration key '" + VnShown(key) + "': the engine ignores it",
                     VnNearestName(key, ConfigKeyNames()));
        return;
    }
    // The flag keys and LD return, so only VersionToInstall, the two registry keys and AppId reach
    // the UserConfig warning at the end.
    switch (*known) {
    case VnConfigKey::Shared:
    case VnConfigKey::NoAdminReqd:
    case VnConfigKey::ForceReboot:
    case VnConfigKey::OnOldVersionReturnSuccess:
        CheckFlag(lint, line, key, value);
        return;
    case VnConfigKey::VersionToInstall:
        CheckVersionToInstall(lint, line, value);
        break;
    case VnConfigKey::CurrentVersionRegKey:
    case VnConfigKey::CurrentVersionRegKey64:
        CheckInstalledVersionKey(lint, line, key);
        break;
    case VnConfigKey::Ld:
        // LD counts only in installer_config; there its value must read as a decimal number.
        if (userConfig)
            lint.Warning(line.number, "unknown-config-key",
                         "LD is read from installer_config only: here the engine ignores it");
        else if (!VnReadLdValue(value))
            lint.Error(line.number, "number",
                       "LD=" + VnShown(value) +
                           " is no decimal number: the script stays language independent (" +
                           VnWriteDecimal(value) + ")");
        return;
    case VnConfigKey::AppId:
        break;
    }
    // These keep the first value they get, and the version check is over before the main section runs.
    if (userConfig)
        lint.Warning(line.number, "config-value",
                     key +
                         " in a UserConfig section changes nothing once installer_config has set it, and the "
                         "version check is over before the main section runs");
}

void CheckInstallerConfig(CVnLint& lint)
{
    const VnScriptSection* config = lint.Script().Find("installer_config");
    bool hasAppId = false;
    std::vector<VnConfigKey> seen;
    // Without installer_config the loop runs over an empty list, and only the missing-AppID error
    // below can follow.
    for (const VnScriptLine& line : config ? config->lines : std::vector<VnScriptLine>()) {
        CheckConfigLine(lint, line, false);
        std::optional<VnConfigKey> key = VnFindConfigKey(lint.Text(line, 0));
        // Unknown keys and keys with no value were reported by CheckConfigLine and take no part in
        // the duplicate tracking.
        if (!key || !lint.Has(line, 1))
            continue;
        hasAppId = hasAppId || *key == VnConfigKey::AppId;
        // Only AppId and VersionToInstall are warned about when given twice; other keys may repeat
        // without a warning.
        const bool keepsFirst = *key == VnConfigKey::AppId || *key == VnConfigKey::VersionToInstall;
        if (keepsFirst && std::find(seen.begin(), seen.end(), *key) != seen.end())
            lint.Warning(line.number, "config-value",
                         lint.Text(line, 0) + " is given twice: the engine keeps the first value");
        seen.push_back(*key);
    }
    if (!hasAppId && !lint.Options().nested)
        lint.Error(config ? config->headers.front() : 0, "missing-appid",
                   "installer_config has no AppID: the installation is recorded under no application id "
                   "(a nested script, which takes its parent's, is checked with --nested)");
}

void CheckUserConfigSections(CVnLint& lint)
{
    // Every section a UserConfig command names goes through the same line check, with the
    // UserConfig rules.
    for (const VnScriptSection* section : lint.SectionsOf(VnCommand::UserConfig))
        for (const VnScriptLine& line : section->lines)
            CheckConfigLine(lint, line, true);
}

void CheckVariableSection(CVnLint& lint, const VnScriptSection& section)
{
    for (const VnScriptLine& line : section.lines) {
        // Each line is "name=definition"; the definition's kind decides which parts it needs.
        const std::string key = lint.Text(line, 0);
        const std::string definition = lint.Text(line, 1);
        const std::string shown = VnShown(key);
        if (key.empty() || definition.empty()) {
            lint.Warning(line.number, "variable",
                         "variable line '" + shown + "' has no definition: it is skipped");
            continue;
        }
        VnRegistryVariable variable;
        const char* missing = nullptr;
        switch (VariableKindOf(definition)) {
        case VnVariableKind::Registry:
            // On failure ParseRegistryVariable sets missing to the part it lacks, and the warning
            // names that part.
            if (!ParseRegistryVariable(definition, &variable, &missing))
                lint.Warning(line.number, "variable",
                             "variable " + shown +
                                 ": a $reg$ definition needs key=<subkey>:name=<value name> "
                                 "(or ofsname=); '" +
                                 missing + "' is missing, so the line is skipped");
            break;
        case VnVariableKind::Default:
            if (DefaultValueOf(definition).empty())
                lint.Warning(line.number, "variable",
                             "variable " + shown +
                                 ": a $default$ definition needs value=<text>; it sets nothing");
            break;
        case VnVariableKind::Unknown:
            lint.Warning(line.number, "variable",
                         "variable " + shown + " is defined with neither $reg$ nor $default$: it is skipped");
            break;
        }
    }
}

void CheckVariables(CVnLint& lint)
{
    // The two fixed sections and every section UpdateEnvVars names follow the same rules.
    for (const char* name : {"env-var", "env-var64"})
        if (const VnScriptSection* section = lint.Script().Find(name))
            CheckVariableSection(lint, *section);
    for (const VnScriptSection* section : lint.SectionsOf(VnCommand::UpdateEnvVars))
        CheckVariableSection(lint, *section);
}

void CheckDirectoryIdSection(CVnLint& lint, const VnScriptSection& section)
{
    for (const VnScriptLine& line : section.lines) {
        const std::string key = lint.Text(line, 0);
        std::uint32_t id = 0;
        // A key that does not read as a directory ID, or reads as 0, is reported, and the rest of
        // that line is not checked.
        if (!VnReadDirectoryIdKey(key, &id) || id == 0) {
            lint.Error(line.number, "dirid",
                       "'" + VnShown(key) +
                           "' is no directory ID (a decimal number, not 0): the section stops here");
            continue;
        }
        // IDs below 32768 are errors. The warning fires whenever the key is longer or shorter than
        // the decimal form of the ID read from it.
        if (id < kFirstUserDirectoryId)
            lint.Error(
                line.number, "dirid",
                "directory ID " + std::to_string(id) +
                    " is SetupAPI's own: a script may set only IDs from 32768 on; the section stops here");
        else if (key.size() != std::to_string(id).size())
            lint.Warning(line.number, "dirid",
                         "'" + VnShown(key) + "' is read as directory ID " + std::to_string(id) +
                             ": the rest is ignored");
        // A missing folder is reported on its own, even when the ID itself drew an error above.
        if (!lint.Has(line, 1))
            lint.Error(line.number, "dirid",
                       "directory ID " + std::to_string(id) + " has no folder: the section stops here");
    }
}

void CheckDirectoryIds(CVnLint& lint)
{
    // The fixed DirIDs section and every section UpdateDirIds names are checked alike.
    if (const VnScriptSection* section = lint.Script().Find("DirIDs"))
        CheckDirectoryIdSection(lint, *section);
    for (const VnScriptSection* section : lint.SectionsOf(VnCommand::UpdateDirIds))
        CheckDirectoryIdSection(lint, *section);
}

void CheckProgressDll(CVnLint& lint)
{
    const VnScriptSection* section = lint.Script().Find("progress_dll");
    if (!section)
        return;
    // A nested script gets one warning for the whole section, and its lines are not checked.
    if (lint.Options().nested) {
        lint.Warning(section->headers.front(), "progress-dll",
                     "a nested script never reads progress_dll: it reports through its parent's handlers");
        return;
    }
    bool dllNamed = false;
    // Order matters: an EVNT_ key warns unless a DLLPATH line with a value came before it, and a
    // line without a value does not count as DLLPATH.
    for (const VnScriptLine& line : section->lines) {
        const std::string key = lint.Text(line, 0);
        if (key.empty() || !lint.Has(line, 1)) {
            lint.Error(
                line.number, "progress-dll",
                "progress_dll line '" + VnShown(key) +
                    "' has no value: the engine stops reading its settings here and skips OCXRegister");
            continue;
        }
        // Keys are matched without regard to case; an unknown key gets the nearest of the three
        // names as a suggestion.
        if (VnSameIgnoringCase(key, "DLLPATH")) {
            dllNamed = true;
        } else if (VnSameIgnoringCase(key, "EVNT_PROGRESS") || VnSameIgnoringCase(key, "EVNT_REBOOT")) {
            if (!dllNamed)
                lint.Warning(line.number, "progress-dll",
                             key +
                                 " comes before DLLPATH: no DLL is loaded yet, so the handler is not found");
        } else {
            lint.Warning(line.number, "progress-dll",
                         "unknown progress_dll key '" + VnShown(key) + "': the engine ignores it",
                         VnNearestName(key, {"DLLPATH", "EVNT_PROGRESS", "EVNT_REBOOT"}));
        }
    }
}

bool IsShared(CVnLint& lint)
{
    const VnScriptSection* config = lint.Script().Find("installer_config");
    bool shared = false;
    // The last Shared line with a value decides; VnConfigFlagOn reads whether it is on.
    for (const VnScriptLine& line : config ? config->lines : std::vector<VnScriptLine>())
        if (VnFindConfigKey(lint.Text(line, 0)) == VnConfigKey::Shared && lint.Has(line, 1))
            shared = VnConfigFlagOn(lint.Text(line, 1));
    return shared;
}

void CheckSharedPackages(CVnLint& lint)
{
    const VnScriptSection* section = lint.Script().Find("Shared_pkg");
    const bool shared = IsShared(lint);
    // shared can only be true when installer_config exists, so the Find below finds it.
    if (!section) {
        if (shared)
            lint.Warning(
                lint.Script().Find("installer_config")->headers.front(), "shared-package",
                "Shared=1 but the script has no Shared_pkg section: no package is counted, so the first "
                "uninstallation of any product removes it");
        return;
    }
    // Shared_pkg without Shared=1 gets one warning, and its lines are not checked.
    if (!shared) {
        lint.Warning(section->headers.front(), "shared-package",
                     "Shared_pkg is read only by a script with Shared=1 in installer_config");
        return;
    }
    // Each line needs both a package ID as key and a path as value.
    for (const VnScriptLine& line : section->lines)
        if (!lint.Has(line, 0) || !lint.Has(line, 1))
            lint.Error(line.number, "shared-package",
                       "a Shared_pkg line needs a package ID and its path (ID=path)");
}

} // namespace

void VnCheckConfiguration(CVnLint& lint)
{
    // The order sets the order of findings within a line, since they are later sorted stably by
    // line.
    CheckInstallerConfig(lint);
    CheckUserConfigSections(lint);
    CheckVariables(lint);
    CheckDirectoryIds(lint);
    CheckProgressDll(lint);
    CheckSharedPackages(lint);
}
