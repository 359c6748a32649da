/*
 * Finds the factory packages in the current folder's Factory subfolder that fit the running system
 * and unpacks each into the well-known folder picked by the code in its name. ExtractFactoryCabs
 * reads the OS version and bitness and runs the searches from VnFactorySearches in order. Every
 * match goes to ExtractOne, which maps the code to a folder and hands cabinets to the script
 * object and PAM packages to the package loader. A failure of a single package is only logged; a
 * search without matches marks the result, but the other searches still run.
 */
#include "factory/FactoryCabs.h"

#include "factory/pamsdk/PAMLoaders.h"
#include "platform/Handles.h"
#include "platform/OsInfo.h"
#include "platform/TextConvert.h"
#include "platform/WellKnownFolders.h"

#include <cctype>

namespace {

// ERROR_BAD_FORMAT, the FDI-style result of a search that found nothing.
constexpr DWORD kNoMatch = 11;

std::string Ansi(const std::wstring& text)
{
    return VnFromWide(text, CP_ACP);
}

// For example, "tool_x64_Common_SR.cab" yields the code "SR" and thus the system-root folder; with
// base C:\w, the file C:\w\Factory\tool_x64_Common_SR.cab is extracted into that folder. Every
// refusal here is logged and returns without touching the caller's result.
void ExtractOne(CInfFile& inf, const CLogger& log, const std::string& base, const std::string& name,
                const std::string& extension)
{
    std::optional<std::string> code = VnFactoryDestinationCode(name);
    if (!code) {
        log.Error("Internal error determining destination folder suffix for %s", name.c_str());
        return;
    }
    std::optional<std::string> folder = VnFactoryDestinationFolder(*code);
    if (!folder || (extension != "cab" && extension != "pam")) {
        log.Error("Destination folder for %s is undefined. Unable to extract", name.c_str());
        return;
    }
    if (folder->empty()) {
        log.Error("Destination directory for %s is not set. Unable to extract", name.c_str());
        return;
    }
    std::string source = base + "\\Factory\\" + name;
    std::string destination = *folder + "\\";
    // A source path of MAX_PATH characters or more is refused and logged like a failed extraction.
    if (source.size() >= MAX_PATH) {
        log.Error("Failed to extract: %s", source.c_str());
        return;
    }
    log.Detail("Extracting %s to %s", source.c_str(), destination.c_str());
    // A cabinet passes the signature gate as a script's does: this unpacks into the system's folders.
    // The cabinet extraction logs its own failures and refusals.
    if (extension == "cab") {
        CHeldFile cabinet;
        // The cabinet is held first and is extracted through that same handle only if holding it
        // succeeded.
        if (inf.HoldCabinet(source.c_str(), cabinet) == ERROR_SUCCESS)
            inf.ExtractCabFile(source.c_str(), cabinet, destination.c_str());
        return;
    }
    // A PAM package carries its own signature, which the loader checks on the bytes it maps and unpacks.
    if (!Brenx::ExtractPAMFile(VnToWide(source, CP_ACP).c_str(), VnToWide(destination, CP_ACP).c_str()))
        log.Error("Failed to extract: %s", source.c_str());
}

// The matches of one search, in the order the file system lists them; the system error when none.
DWORD FindMatches(const std::string& pattern, std::vector<std::string>& names)
{
    WIN32_FIND_DATAA found = {};
    CFindHandle search(FindFirstFileA(pattern.c_str(), &found));
    // When nothing matches at all, the error from FindFirstFileA is returned unchanged.
    if (!search.Valid())
        return GetLastError();
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search.Get(), &found));
    // Matches that were all folders count as no match.
    return names.empty() ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : static_cast<DWORD>(ERROR_SUCCESS);
}

} // namespace

std::vector<VnFactorySearch> VnFactorySearches(std::string_view base, bool is64, DWORD major, DWORD minor)
{
    // With base C:\w, a 64-bit 10.0 system gets C:\w\Factory\*_x64_10_0_*.cab, then
    // C:\w\Factory\*_x64_Common_*.cab, then the same two patterns for .pam.
    const char* arch = is64 ? "x64" : "x86";
    std::vector<VnFactorySearch> searches;
    for (const char* extension : {"cab", "pam"}) {
        std::string folder = std::string(base) + "\\Factory\\*_" + arch;
        searches.push_back(
            {folder + "_" + std::to_string(major) + "_" + std::to_string(minor) + "_*." + extension,
             extension});
        searches.push_back({folder + "_Common_*." + extension, extension});
    }
    return searches;
}

std::optional<std::string> VnFactoryDestinationCode(std::string_view fileName)
{
    if (fileName.size() < 7)
        return std::nullopt;
    // The last six characters hold the code and a four-character ".cab" or ".pam", so "x_SR.cab"
    // gives "SR". The length check keeps at least one character in front of the code.
    return std::string(fileName.substr(fileName.size() - 6, 2));
}

std::optional<std::string> VnFactoryDestinationFolder(std::string_view code)
{
    const VnWellKnownFolders& folders = GetWellKnownFolders();
    const struct
    {
        const char* code;
        const std::wstring& folder;
    } rows[] = {
        {"SR", folders.systemRoot},
        {"AU", folders.allUsersProfile},
        {"AD", folders.appData},
        {"PF", folders.programFilesDir},
        {"P6", folders.programFilesX86},
        {"CF", folders.commonFilesDir},
        {"C6", folders.commonProgramFilesX86},
        {"CW", folders.commonProgramW6432},
        {"PV", folders.programW6432},
    };
    // Each character is upper-cased before comparing, so "sr" and "Sr" both find the system root.
    // The wide folder is converted through the ANSI code page.
    if (code.size() != 2)
        return std::nullopt;
    for (const auto& row : rows)
        if (std::toupper(static_cast<unsigned char>(code[0])) == row.code[0] &&
            std::toupper(static_cast<unsigned char>(code[1])) == row.code[1])
            return Ansi(row.folder);
    return std::nullopt;
}

DWORD ExtractFactoryCabs(CInfFile& inf, const CLogger& log)
{
    log.Detail("Starting to extract Factory Cabs...");
    DWORD major = 0;
    DWORD minor = 0;
    bool is64 = false;
    if (DWORD error = GetOSVersionAnd64Bit(&major, &minor, &is64); error != ERROR_SUCCESS) {
        log.Error(
            "Unable to read OS version info to build Factory Install cab path (Error: %d). Cab extraction "
            "cannot continue and installation may fail, but continue anyway...",
            static_cast<int>(error));
        return error;
    }
    log.Detail("Platform version information for factory cab extraction: Major: %d, Minor: %d, 64-Bit: %d",
               static_cast<int>(major), static_cast<int>(minor), is64 ? 1 : 0);
    char current[MAX_PATH + 1] = {};
    // When the current folder cannot be read or does not fit the buffer, base stays empty and the
    // patterns start at "\Factory".
    DWORD length = GetCurrentDirectoryA(sizeof(current), current);
    std::string base =
        (length > 0 && length < sizeof(current)) ? std::string(current, length) : std::string();
    DWORD result = ERROR_SUCCESS;
    for (const VnFactorySearch& search : VnFactorySearches(base, is64, major, minor)) {
        std::vector<std::string> names;
        if (DWORD error = FindMatches(search.pattern, names); error != ERROR_SUCCESS) {
            log.Warning("Unable to extract CAB based on search pattern \"%s\". Error: %d",
                        search.pattern.c_str(), static_cast<int>(error));
            // Any search without matches marks the whole run with 11, but the remaining searches
            // still run; failures of single extractions never change the result.
            result = kNoMatch;
            continue;
        }
        for (const std::string& name : names)
            ExtractOne(inf, log, base, name, search.extension);
    }
    if (result != ERROR_SUCCESS)
        log.Warning("Some Factory Install ExtractCabs operation failed with FDI Error: '%lu'. Continuing "
                    "installation...",
                    result);
    log.Detail("Extract Factory Cabs complete.");
    return result;
}
