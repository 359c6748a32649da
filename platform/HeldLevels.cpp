#include "platform/HeldLevels.h"

#include "platform/FolderWalk.h"
#include "platform/PathLinks.h"
#include "platform/StepClock.h"

#include <cwchar>

namespace {

constexpr DWORD kLevelAccess = FILE_READ_ATTRIBUTES;
// Others may read and write what a level holds, never rename or delete the level itself.
constexpr DWORD kLevelShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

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

std::wstring Joined(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty())
        return std::wstring();
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

std::wstring LastName(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// A level the system resolved elsewhere than its folder and name: a link it followed (Wine's Unix
// links). A short (8.3) name resolves to its long one, which is no link.
bool IsLink(HANDLE level, const std::wstring& expected, const std::wstring& prefix)
{
    const VnLinkKind kind = VnLinkOf(level, expected);
    if (kind != VnLinkKind::Followed)
        return kind == VnLinkKind::Itself;
    wchar_t longPath[MAX_PATH] = {};
    const DWORD length = GetLongPathNameW(prefix.c_str(), longPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return true;
    const size_t separator = expected.find_last_of(L'\\');
    const std::wstring longExpected = expected.substr(0, separator + 1) + LastName(longPath);
    return VnLinkOf(level, longExpected) != VnLinkKind::None;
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
    CHandle root;
    if (const DWORD error = VnOpenItem(full.substr(0, first), kLevelAccess, kLevelShare, root))
        return error;
    std::wstring resolved = VnResolvedPath(root.Get());
    m_levels.push_back(std::move(root));
    size_t start = first;
    for (size_t index = 0; index + 1 < ends.size(); ++index) {
        while (start < ends[index] && (full[start] == L'\\' || full[start] == L'/'))
            ++start;
        const std::wstring name = full.substr(start, ends[index] - start);
        start = ends[index] + 1;
        CHandle level;
        const DWORD error = VnOpenChild(m_levels.back().Get(), name, kLevelAccess, kLevelShare, level);
        // A missing level, or a wildcard no folder is named by: nothing below it can be reached.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
            return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS)
            return error;
        const std::wstring prefix = full.substr(0, ends[index]);
        const std::wstring expected = Joined(resolved, name);
        if (IsLink(level.Get(), expected, prefix)) {
            if (offending)
                *offending = prefix;
            return kVnErrorLinkInPath;
        }
        resolved = VnResolvedPath(level.Get());
        m_levels.push_back(std::move(level));
    }
    return ERROR_SUCCESS;
}
