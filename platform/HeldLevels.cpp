#include "platform/HeldLevels.h"

#include "platform/FolderWalk.h"
#include "platform/PathLinks.h"
#include "platform/StepClock.h"

#include <cwchar>

namespace {

constexpr DWORD kRootAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kRootShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring FullPath(const std::wstring& path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::wstring();
    full.resize(length);
    return full;
}

// A missing level, a file where a folder would be, or a wildcard no folder is named by: nothing below
// it can be reached.
bool EndsTheWalk(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_DIRECTORY;
}

} // namespace

DWORD CVnHeldLevels::Hold(const std::wstring& path, std::wstring* offending)
{
    CVnStepScope checking(VnStep::Checking);
    m_levels.clear();
    const std::wstring full = FullPath(path);
    const std::vector<size_t> ends = VnPathLevelEnds(full);
    const size_t first = VnPathFirstLevel(full);
    if (ends.empty() || first == 0 || first > ends.front())
        return ERROR_BAD_PATHNAME;
    // The volume's root is the base of the walk; it is no link to judge.
    VnHeldFolder root;
    root.path = full.substr(0, first);
    if (const DWORD error = VnOpenItem(root.path, kRootAccess, kRootShare, root.handle))
        return error;
    root.resolved = VnResolvedPath(root.handle.Get());
    m_levels.push_back(std::move(root));
    size_t start = first;
    for (size_t index = 0; index + 1 < ends.size(); ++index) {
        while (start < ends[index] && (full[start] == L'\\' || full[start] == L'/'))
            ++start;
        const std::wstring name = full.substr(start, ends[index] - start);
        start = ends[index] + 1;
        VnHeldFolder level;
        const DWORD error = VnHoldChildFolder(m_levels.back(), name, level);
        if (EndsTheWalk(error))
            return ERROR_SUCCESS;
        if (error == kVnErrorLinkInPath && offending)
            *offending = full.substr(0, ends[index]);
        if (error != ERROR_SUCCESS)
            return error;
        m_levels.push_back(std::move(level));
    }
    return ERROR_SUCCESS;
}
