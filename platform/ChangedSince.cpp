/*
 * Judges the path itself, then walks a folder below it depth first, looking for an item made or
 * written at or after a time whose security only the engine's accounts may write. One entry budget
 * is shared by every level, and the first match ends the walk.
 */
#include "platform/ChangedSince.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

#include <cstring>
#include <optional>

namespace {

bool AtOrAfter(const FILETIME& time, const FILETIME& since)
{
    return CompareFileTime(&time, &since) >= 0;
}

bool IsChanged(const FILETIME& created, const FILETIME& written, const FILETIME& since)
{
    // A copy keeps its source's write time: its making counts as well.
    return AtOrAfter(created, since) || AtOrAfter(written, since);
}

// State shared by every level of the recursion: the threshold time, the budget each level draws
// on, and the SID the judge takes as the running account.
struct Walk
{
    FILETIME since;
    unsigned budget;
    std::string ownSid;

    // The times of an item only the engine's accounts may write are theirs alone.
    bool ChangedByEngine(const std::string& path, const FILETIME& created, const FILETIME& written) const
    {
        if (!IsChanged(created, written, since))
            return false;
        // A name that does not convert to wide text, or whose security cannot be read, counts as
        // unchanged.
        const std::optional<std::wstring> wide = VnTryToWide(path, CP_ACP);
        std::vector<BYTE> descriptor;
        return wide && VnReadSecurity(*wide, descriptor) == ERROR_SUCCESS &&
               VnJudgeDescriptor(descriptor.data(), ownSid).Allowed();
    }

    bool Folder(const std::string& folder)
    {
        const std::string pattern = VnPath::Join(folder, "*");
        // FindFirstFileA takes no longer pattern, so a folder too deep to list counts as
        // unchanged.
        if (pattern.size() >= MAX_PATH)
            return false;
        WIN32_FIND_DATAA entry{};
        CFindHandle find(FindFirstFileA(pattern.c_str(), &entry));
        if (!find)
            return false;
        do {
            if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, ".."))
                continue;
            // Each entry costs one before it is judged, and reaching zero ends the walk: with
            // budget 3 the first two entries are judged and the third stops it, unjudged.
            if (budget == 0 || --budget == 0)
                return false;
            const std::string path = VnPath::Join(folder, entry.cFileName);
            if (ChangedByEngine(path, entry.ftCreationTime, entry.ftLastWriteTime))
                return true;
            // A reparse point, such as a junction, has had its own times judged above but is not
            // entered.
            const bool folderEntry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                     !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            if (folderEntry && Folder(path))
                return true;
        } while (FindNextFileA(find.Get(), &entry));
        return false;
    }
};

} // namespace

bool VnChangedSince(const char* path, const FILETIME& since, unsigned budget)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return false;
    Walk walk{since, budget, VnTrustedOwnSid()};
    if (walk.ChangedByEngine(path, data.ftCreationTime, data.ftLastWriteTime))
        return true;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return walk.Folder(path);
}
