#include "platform/ChangedSince.h"

#include "platform/Handles.h"
#include "platform/Path.h"

#include <cstring>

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

bool FolderChangedSince(const std::string& folder, const FILETIME& since, unsigned& budget)
{
    const std::string pattern = VnPath::Join(folder, "*");
    if (pattern.size() >= MAX_PATH)
        return true;
    WIN32_FIND_DATAA entry{};
    CFindHandle find(FindFirstFileA(pattern.c_str(), &entry));
    if (!find)
        return false;
    do {
        if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, ".."))
            continue;
        if (budget == 0 || --budget == 0)
            return true;
        if (IsChanged(entry.ftCreationTime, entry.ftLastWriteTime, since))
            return true;
        const bool folderEntry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                 !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (folderEntry && FolderChangedSince(VnPath::Join(folder, entry.cFileName), since, budget))
            return true;
    } while (FindNextFileA(find.Get(), &entry));
    return false;
}

} // namespace

bool VnChangedSince(const char* path, const FILETIME& since, unsigned budget)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return false;
    if (IsChanged(data.ftCreationTime, data.ftLastWriteTime, since))
        return true;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return FolderChangedSince(path, since, budget);
}
