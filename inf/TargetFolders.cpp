#include "inf/TargetFolders.h"

#include "inf/script/ScriptText.h"
#include "platform/FolderWalk.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

namespace {

std::wstring Wide(const std::string& path)
{
    return VnToWide(path, CP_ACP);
}

// The folder, or where it is missing the first level above it that exists: whoever may add a name
// there may also make the missing levels first. Empty when none can be opened.
std::string OpenNearestLevel(const std::string& folder, CHandle& handle)
{
    for (std::string level = folder; !level.empty(); level = std::string(VnPath::Parent(level))) {
        const DWORD error = VnOpenItem(Wide(level), FILE_LIST_DIRECTORY | READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, handle);
        if (error == ERROR_SUCCESS)
            return level;
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ||
            VnPath::Parent(level) == level)
            return std::string();
    }
    return std::string();
}

// Missing or holding nothing, and no one but the engine's own accounts may add a name to it, read
// through the handle of the level judged: only then can a name the command has not placed be known
// missing. A link, a file, a level that cannot be read count as holding something.
bool IsEmptyAndClosed(const std::string& folder)
{
    CHandle handle;
    const std::string level = OpenNearestLevel(folder, handle);
    if (level.empty() || VnLinkOf(handle.Get(), std::wstring()) != VnLinkKind::None ||
        !VnJudgeHeldItem(handle.Get(), Wide(level), VnWriteScope::Contents).Allowed())
        return false;
    if (level != folder)
        return true;
    std::vector<VnFolderEntry> entries;
    return VnListFolder(handle.Get(), entries) == ERROR_SUCCESS && entries.empty();
}

} // namespace

CVnTargetFolders::Folder& CVnTargetFolders::Look(const std::string& folder, bool* first)
{
    auto [found, added] = m_folders.try_emplace(VnFoldedCp1252(folder));
    if (added)
        found->second.emptyAtFirst = IsEmptyAndClosed(folder);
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
