/*
 * Reads the installer's command line into a CVnInstModule. ParseArguments walks argv in order and
 * sends each argument holding a '-' or '/' to SetParameter, unless the argument is an existing
 * file that does not begin with one; it keeps the last other argument as the script path.
 * SetParameter splits a parameter into name and value and sets module fields directly. It hands
 * FactoryPrep and PrepDir to their own checkers, whose refusals Refused prefixes with the
 * parameter name. The multibyte helpers step by whole characters with CharNextA, so a double-byte
 * character's trail byte is never taken for ':', '=', '-' or '/'.
 */
#include "app/Parameters.h"

#include "app/VnInstModule.h"
#include "log/LogSettings.h"

#include <windows.h>
#include <mbstring.h>

#include <cstdlib>
#include <cstring>

// Returns the first character of text that appears in characters, or null when none matches or
// text is empty. Lead bytes fail the test and CharNextA steps over whole double-byte characters,
// so only single-byte characters can match.
const char* FindFirstOfMb(const char* text, const char* characters)
{
    for (const char* p = text; *p; p = CharNextA(p)) {
        if (!IsDBCSLeadByte(static_cast<BYTE>(*p)) && std::strchr(characters, *p))
            return p;
    }
    return nullptr;
}

// Same walk as FindFirstOfMb, but it remembers every match and returns the last one, or null.
const char* FindLastMb(const char* text, char c)
{
    const char* last = nullptr;
    for (const char* p = text; *p; p = CharNextA(p)) {
        if (*p == c && !IsDBCSLeadByte(static_cast<BYTE>(*p)))
            last = p;
    }
    return last;
}

bool EqualsNoCaseMb(const char* a, const char* b)
{
    // Zero from _mbsicmp means equal apart from case, with double-byte characters compared whole.
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b)) ==
           0;
}

namespace {

bool IsFlagParameter(const char* text, const char* name)
{
    // The whole text must match, so "longpath:1" is not this flag. It falls through to the
    // name/value split, where no name matches and it is ignored.
    return EqualsNoCaseMb(text, name);
}

// The canonical spelling of a value from a fixed list, compared without regard to case.
const char* CanonicalOf(const std::string& value, std::initializer_list<const char*> allowed)
{
    for (const char* candidate : allowed) {
        // Returns the list's own spelling, so "X64" comes back as "x64"; null when nothing
        // matches.
        if (EqualsNoCaseMb(value.c_str(), candidate))
            return candidate;
    }
    return nullptr;
}

// A value as it was given, cut short enough for one line of standard error.
std::string Quoted(const std::string& value)
{
    constexpr size_t kShown = 80;
    const char* end = value.c_str();
    // Counts bytes but advances by whole characters, so a double-byte character is never split and
    // the cut may fall at 81 bytes. A 100-byte value shows its first 80 bytes, then ... inside the
    // quotes.
    while (*end && static_cast<size_t>(end - value.c_str()) < kShown)
        end = CharNextA(end);
    std::string shown(value.c_str(), end);
    return "\"" + shown + (*end ? "...\"" : "\"");
}

// "Invalid_Parameter:<name>: <why>" in place of the reason alone.
bool Refused(bool accepted, const char* name, std::string& refusal)
{
    // Only a refusal is rewritten, and the reason must already be in refusal: "the folder is
    // empty" from PrepDir becomes "Invalid_Parameter:PrepDir: the folder is empty".
    if (!accepted)
        refusal = std::string("Invalid_Parameter:") + name + ": " + refusal;
    return accepted;
}

} // namespace

bool CVnInstModule::SetFactoryPrep(const char* value, std::string& refusal)
{
    std::string fields[3];
    const char* p = value;
    // Splits at the first two colons, and the third field keeps the rest, colons included:
    // "x64:Windows10:1033" gives "x64", "Windows10" and "1033".
    for (int i = 0; i < 2; ++i) {
        const char* colon = FindFirstOfMb(p, ":");
        if (!colon) {
            // With fewer than two colons the whole value is quoted, since there is no field to
            // name.
            refusal = Quoted(value) + " is not <x86|x64>:<system>:<locale|LI>";
            return false;
        }
        fields[i].assign(p, colon);
        p = colon + 1;
    }
    fields[2] = p;

    const char* arch = CanonicalOf(fields[0], {"x86", "x64"});
    if (!arch) {
        refusal = "the architecture " + Quoted(fields[0]) + " is neither x86 nor x64";
        return false;
    }
    const char* os =
        CanonicalOf(fields[1], {"2K", "XP", "VISTA", "Windows7", "Windows8", "Windows8_1", "Windows10"});
    if (!os) {
        refusal = "the system " + Quoted(fields[1]) +
                  " is none of 2K, XP, VISTA, Windows7, Windows8, Windows8_1, Windows10";
        return false;
    }
    if (EqualsNoCaseMb(fields[2].c_str(), "LI")) {
        LanguageIndependent = true;
    } else {
        // strtol reads only the leading digits, so "1033" and "1033x" pass while "0", "abc" and an
        // empty locale are refused.
        if (std::strtol(fields[2].c_str(), nullptr, 10) == 0) {
            refusal = "the locale " + Quoted(fields[2]) + " is neither LI nor a non-zero decimal number";
            return false;
        }
        LocaleId = fields[2];
        // The locale also goes into the process environment, which child processes started later
        // inherit.
        SetEnvironmentVariableA("VarnexLocaleId", LocaleId.c_str());
    }
    // No refusal follows the locale step, so a refused value has changed nothing. An accepted one
    // replaces any RunMode set earlier by install, uninstall or cleanup.
    FactoryArch = arch;
    FactoryOs = os;
    RunMode = RUNMODE_FACTORY_PREP | RUNMODE_INSTALL;
    ProductRefCountIncrement = FALSE;
    return true;
}

bool CVnInstModule::SetPrepDir(const char* value, std::string& refusal)
{
    if (!*value) {
        refusal = "the folder is empty";
        return false;
    }
    char full[MAX_PATH];
    // A relative folder is resolved against the current directory when it is read, so a WorkingDir
    // earlier on the command line changes the result. When full is too small, GetFullPathNameA
    // returns the size needed, terminator included, hence the >= test.
    DWORD length = GetFullPathNameA(value, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        refusal = "the folder " + Quoted(value) + " does not make a full path of fewer than 260 characters";
        return false;
    }
    PrepDir = full;
    return true;
}

// Takes the text after the leading '-' or '/'. It returns false only for a refused FactoryPrep,
// PrepDir or CABOutput value; unknown names are accepted and do nothing.
bool CVnInstModule::SetParameter(const char* text, std::string& refusal)
{
    // These two take no value: the whole parameter must be the name.
    if (IsFlagParameter(text, "longpath")) {
        LongPath = true;
        return true;
    }
    if (IsFlagParameter(text, "NoSelfCopyInstaller")) {
        SelfCopyInstaller = FALSE;
        return true;
    }

    // Leading ':' and '=' are dropped, so "/:install" reads as "install".
    while (*text == ':' || *text == '=')
        ++text;
    // The first ':' or '=' ends the name, so "PrepDir:C:\kit" and "PrepDir=C:\kit" both give
    // "C:\kit". With neither, the value is empty.
    const char* separator = FindFirstOfMb(text, ":=");
    std::string name = separator ? std::string(text, separator) : std::string(text);
    const char* value = separator ? separator + 1 : text + std::strlen(text);
    auto is = [&name](const char* candidate) { return EqualsNoCaseMb(name.c_str(), candidate); };

    if (is("install"))
        RunMode = RUNMODE_INSTALL;
    else if (is("uninstall"))
        RunMode = RUNMODE_UNINSTALL;
    else if (is("cleanup"))
        RunMode = RUNMODE_CLEANUP;
    else if (is("FactoryInstall"))
        RunMode = RUNMODE_FACTORY_INSTALL | RUNMODE_INSTALL;
    else if (is("FactoryPrep"))
        return Refused(SetFactoryPrep(value, refusal), "FactoryPrep", refusal);
    else if (is("PrepDir"))
        return Refused(SetPrepDir(value, refusal), "PrepDir", refusal);
    else if (is("CABOutput")) {
        if (!*value) {
            refusal = "the folder is empty";
            return Refused(false, "CABOutput", refusal);
        }
        // Stored as given; unlike PrepDir, it is not made into a full path here.
        CabOutputDir = value;
    } else if (is("RestartWindows"))
        RestartRequested = true;
    else if (is("nolog"))
        VnLogSettings::SetLoggingEnabled(false);
    else if (is("DoNotDeleteSetupFiles"))
        DeleteSetupFiles = FALSE;
    else if (is("NoProductRefCountIncrement"))
        ProductRefCountIncrement = FALSE;
    else if (is("WorkingDir")) {
        // Uses the last '=' of the whole parameter, not value. "WorkingDir=C:\a" changes to C:\a,
        // while "WorkingDir:C:\a" changes nothing.
        if (const char* equals = FindLastMb(text, '='))
            SetCurrentDirectoryA(equals + 1);
    } else if (is("LowPriority"))
        LowPriority = TRUE;
    else if (is("NoMessageLoop"))
        NoMessageLoop = TRUE;
    else if (is("install_myself"))
        InstallMyself = TRUE;
    return true;
}

// The first refused value decides; the rest is still read so that "nolog" counts wherever it stands.
namespace {

// A kit under "C:\\Users\\jean-luc" or "Vendor-Name" is still the script: an argument that names a
// file, and does not begin as a parameter does, is the script path wherever its '-' or '/' stands.
bool IsScriptFileArgument(const char* argument, const char* dash)
{
    // An argument that begins with its '-' or '/' is always a parameter, whether or not it names a
    // file.
    if (dash == argument)
        return false;
    const DWORD attributes = GetFileAttributesA(argument);
    // Only an existing file counts; a directory or a missing path leaves the argument a parameter.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Every argument is handled in order and applied, even after a refusal. A later script path
// replaces an earlier one.
VnArguments ParseArguments(CVnInstModule& module, int argc, char** argv)
{
    VnArguments result;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument || !*argument)
            continue;
        // Text before the first '-' or '/' is dropped: "abc-install", when no such file exists,
        // runs as "install".
        const char* dash = FindFirstOfMb(argument, "-/");
        if (!dash || IsScriptFileArgument(argument, dash)) {
            result.scriptPath = argument;
            continue;
        }
        std::string refusal;
        // Only the first refusal is kept; later ones are discarded.
        if (!module.SetParameter(dash + 1, refusal) && result.refusal.empty())
            result.refusal = refusal;
    }
    return result;
}
