/*
 * Reads whole files as bytes, finds a file under a folder by a backslash-separated script path
 * matching each name without regard to case, and lists a cabinet's member names by scanning its
 * bytes with VnCab::ScanCabinet. VnFindInFolder walks FindEntry one level at a time, and
 * VnCabinetMembers builds on VnReadFile.
 */
#include "programs/vnlint/Files.h"

#include "inf/ops/CabMemberName.h"
#include "inf/script/ScriptText.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// The entry of folder named name without regard to case; none when there is none.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder, std::string_view name)
{
    std::error_code error;
    // The exact name is tried first, which also serves file systems that already ignore case; only
    // then is the folder listed. A folder that cannot be listed leaves the iterator at its end, so
    // the answer is none.
    if (std::filesystem::exists(folder / name, error))
        return folder / name;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string entryName = entry.path().filename().string();
        if (VnSameIgnoringCase(entryName, name))
            return entry.path();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> VnReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // bad() marks a failed read, not the end of file the iterators stop at.
    if (file.bad())
        return std::nullopt;
    return bytes;
}

std::optional<std::filesystem::path> VnFindInFolder(const std::filesystem::path& folder,
                                                    std::string_view relativePath)
{
    std::filesystem::path at = folder;
    // Each pass takes the text up to the next backslash as one level: "sub\.\Setup.inf" gives sub,
    // a skipped ".", then Setup.inf, each found under the one before.
    while (!relativePath.empty()) {
        const size_t slash = relativePath.find('\\');
        const std::string_view level = relativePath.substr(0, slash);
        relativePath = slash == std::string_view::npos ? std::string_view() : relativePath.substr(slash + 1);
        if (level.empty() || level == ".")
            continue;
        std::optional<std::filesystem::path> entry =
            level == ".." ? std::optional<std::filesystem::path>(at / "..") : FindEntry(at, level);
        if (!entry)
            return std::nullopt;
        at = *entry;
    }
    std::error_code error;
    // Only a regular file answers; a path ending at a folder, including an empty relativePath that
    // leaves the folder itself, gives none.
    return std::filesystem::is_regular_file(at, error) ? std::optional<std::filesystem::path>(at)
                                                       : std::nullopt;
}

std::optional<std::vector<std::string>> VnCabinetMembers(const std::filesystem::path& path)
{
    std::optional<std::string> bytes = VnReadFile(path);
    if (!bytes)
        return std::nullopt;
    VnCab::ScanReport report =
        VnCab::ScanCabinet(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    // Any scan result but Ok gives none rather than a partial list.
    if (report.result != VnCab::ScanResult::Ok)
        return std::nullopt;
    return report.names;
}
