#include "inf/TargetFolders.h"

#include "inf/script/ScriptText.h"
#include "platform/FolderWalk.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"

namespace {

// Missing, or holding nothing, read through the folder's handle: one that cannot be read (a link, a
// file, a path too long) counts as holding something.
bool IsMissingOrEmpty(const std::string& folder)
{
    CHandle handle;
    const DWORD error = VnOpenItem(VnToWide(folder, CP_ACP), FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, handle);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    if (error != ERROR_SUCCESS || VnLinkOf(handle.Get(), std::wstring()) != VnLinkKind::None)
        return false;
    std::vector<VnFolderEntry> entries;
    return VnListFolder(handle.Get(), entries) == ERROR_SUCCESS && entries.empty();
}

} // namespace

CVnTargetFolders::Folder& CVnTargetFolders::Look(const std::string& folder, bool* first)
{
    auto [found, added] = m_folders.try_emplace(VnFoldedCp1252(folder));
    if (added)
        found->second.emptyAtFirst = IsMissingOrEmpty(folder);
    if (first)
        *first = added;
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
    bool first = false;
    const Folder& state = Look(std::string(VnPath::Parent(path)), &first);
    // The first name in a folder is looked up: that lookup also journals the folders the command makes.
    return !first && state.emptyAtFirst && !state.placed.count(VnFoldedCp1252(VnPath::FileName(path)));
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
