#include "inf/TargetFolders.h"

#include "inf/script/ScriptText.h"
#include "platform/Handles.h"
#include "platform/Path.h"

#include <windows.h>

namespace {

bool IsDotName(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Missing, or holding nothing but "." and "..": an unreadable folder counts as holding something.
bool IsMissingOrEmpty(const std::string& folder)
{
    if (folder.empty() || folder.find_first_of("*?") != std::string::npos)
        return false;
    const std::string pattern = folder + "\\*";
    WIN32_FIND_DATAA entry{};
    CFindHandle find(FindFirstFileA(pattern.c_str(), &entry));
    if (!find) {
        const DWORD error = GetLastError();
        return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
    }
    do {
        if (!IsDotName(entry.cFileName))
            return false;
    } while (FindNextFileA(find.Get(), &entry));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

} // namespace

CVnTargetFolders::Folder& CVnTargetFolders::Look(const std::string& folder)
{
    auto [found, added] = m_folders.try_emplace(VnFoldedCp1252(folder));
    if (added)
        found->second.emptyAtFirst = IsMissingOrEmpty(folder);
    return found->second;
}

void CVnTargetFolders::Start()
{
    m_folders.clear();
    m_running = true;
}

void CVnTargetFolders::Stop()
{
    m_folders.clear();
    m_running = false;
}

bool CVnTargetFolders::KnownMissing(const std::string& path)
{
    if (!m_running)
        return false;
    const std::string folder(VnPath::Parent(path));
    const bool seen = m_folders.count(VnFoldedCp1252(folder)) != 0;
    Folder& state = Look(folder);
    // The first name in a folder is looked up: that lookup also records the folders the queue makes.
    return seen && state.emptyAtFirst && !state.placed.count(VnFoldedCp1252(VnPath::FileName(path)));
}

void CVnTargetFolders::Placing(const std::string& path)
{
    if (!m_running)
        return;
    Look(std::string(VnPath::Parent(path))).placed.insert(VnFoldedCp1252(VnPath::FileName(path)));
}

void CVnTargetFolders::Forget(const std::string& path)
{
    if (!m_running)
        return;
    Look(std::string(VnPath::Parent(path))).emptyAtFirst = false;
}
