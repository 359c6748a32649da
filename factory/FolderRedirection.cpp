/*
 * Maps a target-machine path into an output folder through a fixed, ordered rule table. The first
 * rule whose folder prefix holds the path (after its two-character drive part) wins. The path's
 * remainder is appended to the output folder plus that rule's code. Old targets use a rule's old
 * prefix wherever it has one.
 */
#include "factory/FolderRedirection.h"

#include <cctype>

namespace {

struct Rule
{
    const char* newPrefix;
    const char* oldPrefix;
    const char* code;
    const char* label;
    bool skipsTemp;
};

// Order matters: "\Program Files\Common Files" also starts with the whole component "\Program
// Files", so CF must be tried before PF. "\Program Files (x86)" never matches "\Program Files"
// because a space, not '\', follows.
constexpr Rule kRules[] = {
    {"\\Program Files (x86)\\Common Files", nullptr, "\\C6", "%CommonProgramFiles(x86)%", false},
    {"\\Program Files\\Common Files", nullptr, "\\CF", "Common Files", false},
    {"\\Program Files (x86)", nullptr, "\\P6", "%ProgramFiles(x86)%", true},
    {"\\Program Files", nullptr, "\\PF", "Program Files", true},
    {"\\ProgramData", "\\Documents and Settings\\All Users", "\\AU", "%ALLUSERSPROFILE%", false},
    {"\\Users\\UserName\\AppData\\Roaming", "\\Documents and Settings\\UserName\\Application Data", "\\AD",
     "%APPDATA%", false},
    {"\\Windows", nullptr, "\\SR", "System Root", false},
};

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// prefix holds the start of text as whole components: text ends there or goes on with a separator.
bool StartsWithFolder(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i]))
            return false;
    // Example: "\Windows" holds "\Windows" and "\Windows\System32", but not "\WindowsApps".
    return text.size() == prefix.size() || text[prefix.size()] == '\\';
}

bool HasTempComponent(std::string_view path)
{
    std::string upper(path);
    for (char& c : upper)
        c = Upper(c);
    // Searches the whole path upper-cased, so "\temp\" anywhere counts, but a final "\Temp" with
    // nothing after it does not.
    return upper.find("\\TEMP\\") != std::string::npos;
}

} // namespace

std::optional<VnRedirection> VnRedirectTargetPath(std::string_view path, std::string_view outputFolder,
                                                  bool oldTarget)
{
    if (path.size() < 2)
        return std::nullopt;
    // The first two characters are skipped without a check, as a drive part such as "C:".
    std::string_view rest = path.substr(2);
    for (const Rule& rule : kRules) {
        // On an old target, a rule with an old prefix is tried only with that prefix, so
        // "\ProgramData" is not recognised there.
        std::string_view prefix = (oldTarget && rule.oldPrefix) ? rule.oldPrefix : rule.newPrefix;
        if (!StartsWithFolder(rest, prefix))
            continue;
        if (rule.skipsTemp && HasTempComponent(path))
            continue;
        std::string redirected(outputFolder);
        redirected += rule.code;
        // Example: "C:\Program Files\App\a.exe" with output "O" on a new target gives
        // "O\PF\App\a.exe", labelled "Program Files".
        redirected += rest.substr(prefix.size());
        return VnRedirection{redirected, rule.label};
    }
    return std::nullopt;
}
