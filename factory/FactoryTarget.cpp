/*
 * Answers a factory target's platform questions from fixed tables instead of from the running
 * machine. OS names map to Windows version numbers, and environment references map to a target's
 * folders. The architecture and OS together pick the program-files and app-data folders.
 * VnIsOldTarget decides the environment-table column and the app-data folder, while
 * VnIs64BitNewTarget decides the (x86) program folders. VnOsOutputFolder and VnLocaleOutputFolder
 * only join text and never touch the file system.
 */
#include "factory/FactoryTarget.h"

#include <cctype>

namespace {

// Compares byte by byte with case ignored, and different lengths never match, so "%AppData%"
// equals "%appdata%" but not "%appdata". Each byte goes through unsigned char because tolower
// takes only non-negative values or EOF.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct OsRow
{
    const char* name;
    unsigned major;
    unsigned minor;
};

constexpr OsRow kOsRows[] = {
    {"2K", 5, 0},       {"XP", 5, 1},         {"VISTA", 6, 0},      {"Windows7", 6, 1},
    {"Windows8", 6, 2}, {"Windows8_1", 6, 3}, {"Windows10", 10, 0},
};

struct EnvironmentRow
{
    const char* reference;
    const char* oldValue;
    const char* newValue;
};

// Each reference has an old-target folder (second field) and a new-target folder (third). In the
// new column the plain program-files references point at the (x86) folders, while the W6432 ones
// keep the native folder.
constexpr EnvironmentRow kEnvironmentRows[] = {
    {"%allusersprofile%", "C:\\Documents and Settings\\All Users", "C:\\ProgramData"},
    {"%appdata%", "C:\\Documents and Settings\\UserName\\Application Data",
     "C:\\Users\\UserName\\AppData\\Roaming"},
    {"%commonprogramfiles%", "C:\\Program Files\\Common Files", "C:\\Program Files (x86)\\Common Files"},
    {"%programfiles%", "C:\\Program Files", "C:\\Program Files (x86)"},
    {"%commonprogramfiles(x86)%", "C:\\Program Files\\Common Files", "C:\\Program Files (x86)\\Common Files"},
    {"%programfiles(x86)%", "C:\\Program Files", "C:\\Program Files (x86)"},
    {"%commonprogramw6432%", "C:\\Program Files\\Common Files", "C:\\Program Files\\Common Files"},
    {"%programw6432%", "C:\\Program Files", "C:\\Program Files"},
};

} // namespace

// A linear scan with an exact match returns the row's version marked known; otherwise it returns
// the default-constructed 6.1, unknown.
VnTargetVersion VnTargetOsVersion(std::string_view os)
{
    for (const OsRow& row : kOsRows)
        if (os == row.name)
            return {row.major, row.minor, true};
    return {};
}

// The match is exact and case-sensitive, so "xp" counts as a new target.
bool VnIsOldTarget(std::string_view os)
{
    return os == "XP" || os == "2K";
}

bool VnIs64BitNewTarget(const VnFactoryTarget& target)
{
    // Any architecture other than exactly "x86" counts. For example, "x64" on Windows7 gives true,
    // while "x64" on XP gives false because XP is old.
    return !VnIsOldTarget(target.os) && target.arch != "x86";
}

std::string VnTargetCommonAppDataFolder(const VnFactoryTarget& target)
{
    return VnIsOldTarget(target.os) ? "C:\\Documents and Settings\\All Users" : "C:\\ProgramData";
}

std::string VnTargetCommonFilesFolder(const VnFactoryTarget& target)
{
    return VnIs64BitNewTarget(target) ? "C:\\Program Files (x86)\\Common Files"
                                      : "C:\\Program Files\\Common Files";
}

std::string VnTargetProgramFilesFolder(const VnFactoryTarget& target)
{
    return VnIs64BitNewTarget(target) ? "C:\\Program Files (x86)" : "C:\\Program Files";
}

// The first row whose reference matches with case ignored decides, and the reference must include
// both '%' signs.
std::optional<std::string> VnTargetEnvironmentValue(std::string_view reference, bool oldTarget)
{
    for (const EnvironmentRow& row : kEnvironmentRows)
        if (EqualsNoCase(reference, row.reference))
            return std::string(oldTarget ? row.oldValue : row.newValue);
    return std::nullopt;
}

// Scans left to right for pairs of '%'. Example on a new target: "%%ProgramFiles%" first copies
// "%", then replaces "%ProgramFiles%" to give "%C:\Program Files (x86)". A lone '%' with no
// closing one ends the scan, and the rest is copied as written.
std::string VnReplaceTargetEnvironment(std::string_view text, bool oldTarget)
{
    std::string result;
    size_t from = 0;
    for (;;) {
        size_t open = text.find('%', from);
        if (open == std::string_view::npos)
            break;
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        // "%%" is no reference: the second '%' may open the next one.
        if (close == open + 1) {
            // Copies the text up to and including the first '%', then restarts the scan at the
            // second one.
            result.append(text.substr(from, 1 + open - from));
            from = open + 1;
            continue;
        }
        std::string_view reference = text.substr(open, close + 1 - open);
        result.append(text.substr(from, open - from));
        std::optional<std::string> value = VnTargetEnvironmentValue(reference, oldTarget);
        // An unknown reference is copied with its '%' signs, and scanning resumes after its
        // closing '%', which therefore cannot open another reference.
        result.append(value ? std::string_view(*value) : reference);
        from = close + 1;
    }
    result.append(text.substr(from));
    return result;
}

// Examples: Windows7 x64 gives {true, 6, 1}, XP x64 gives {true, 5, 2}, and 2K x64 gives nothing.
// Here any architecture other than exactly "x64" counts as x86.
std::optional<VnTargetSectionFacts> VnTargetSectionFactsOf(const VnFactoryTarget& target)
{
    bool x64 = target.arch == "x64";
    VnTargetVersion version = VnTargetOsVersion(target.os);
    if (!version.known || (x64 && target.os == "2K"))
        return std::nullopt;
    if (x64 && target.os == "XP")
        version.minor = 2;
    return VnTargetSectionFacts{x64, version.major, version.minor};
}

std::string VnOsOutputFolder(std::string_view prepDir, std::string_view appId, const VnFactoryTarget& target)
{
    VnTargetVersion version = VnTargetOsVersion(target.os);
    std::string folder(prepDir);
    folder += '\\';
    folder += appId;
    folder += '\\';
    folder += target.arch;
    // An unknown OS falls back to OS_Major_6\OS_Minor_1. Example: "D:\Prep", "App", x64 and
    // Windows10 give "D:\Prep\App\x64\OS_Major_10\OS_Minor_0".
    folder += "\\OS_Major_" + std::to_string(version.major);
    folder += "\\OS_Minor_" + std::to_string(version.minor);
    return folder;
}

std::string VnLocaleOutputFolder(std::string_view osFolder, std::string_view locale)
{
    return std::string(osFolder) + "\\Locales\\" + std::string(locale);
}
