#include "platform/HeldLevels.h"

#include "platform/FolderWalk.h"
#include "platform/LastError.h"
#include "platform/PathLinks.h"
#include "platform/StepClock.h"

namespace {

constexpr DWORD kLevelAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// Others may read and write what a level holds, never rename or delete the level itself.
constexpr DWORD kLevelShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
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

// A missing level, or a wildcard no folder is named by: nothing below it can be reached.
bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

// Windows opens a link itself here (no link is followed) and shows it in the handle's attributes; Wine
// opens its Unix links as their targets and shows them only in the attributes by path. Neither needs
// the level's resolved path, which under Wine costs a search of every drive per level.
DWORD JudgeLevel(HANDLE level, const std::wstring& path)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(level, &information))
        return VnLastErrorOr(ERROR_CANT_ACCESS_FILE);
    const DWORD byPath = GetFileAttributesW(path.c_str());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT)))
        return kVnErrorLinkInPath;
    return information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_SUCCESS : ERROR_DIRECTORY;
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
    CHandle root;
    if (const DWORD error = VnOpenItem(full.substr(0, first), kLevelAccess, kRootShare, root))
        return error;
    m_levels.push_back(std::move(root));
    size_t start = first;
    for (size_t index = 0; index + 1 < ends.size(); ++index) {
        while (start < ends[index] && (full[start] == L'\\' || full[start] == L'/'))
            ++start;
        const std::wstring name = full.substr(start, ends[index] - start);
        start = ends[index] + 1;
        CHandle level;
        DWORD error = VnOpenChild(m_levels.back().Get(), name, kLevelAccess, kLevelShare, level);
        if (IsMissing(error))
            return ERROR_SUCCESS;
        const std::wstring prefix = full.substr(0, ends[index]);
        if (error == ERROR_SUCCESS)
            error = JudgeLevel(level.Get(), prefix);
        // A file where a folder would be: nothing below it exists.
        if (error == ERROR_DIRECTORY)
            return ERROR_SUCCESS;
        if (error == kVnErrorLinkInPath && offending)
            *offending = prefix;
        if (error != ERROR_SUCCESS)
            return error;
        m_levels.push_back(std::move(level));
    }
    return ERROR_SUCCESS;
}
