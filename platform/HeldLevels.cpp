#include "platform/HeldLevels.h"

#include "platform/FolderWalk.h"
#include "platform/LastError.h"
#include "platform/PathLinks.h"
#include "platform/StepClock.h"

#include <unordered_map>

namespace {

// Reading attributes only: no access that other openers must share.
// Traversal takes part in the sharing check, as attributes alone do not: without it a held level could
// still be renamed away.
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
bool IsLink(DWORD attributes, const std::wstring& path)
{
    const DWORD byPath = GetFileAttributesW(path.c_str());
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
           (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT));
}

DWORD JudgeLevel(HANDLE level, const std::wstring& path)
{
    const DWORD attributes = VnAttributesOf(level);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return VnLastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (IsLink(attributes, path))
        return kVnErrorLinkInPath;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

// A level the engine made is held from the instant it exists and was never a link; only a rename from
// outside the system's file functions (a Unix rename under Wine) could put a link in its place, which its
// path shows.
DWORD JudgeMadeLevel(const std::wstring& path)
{
    const DWORD byPath = GetFileAttributesW(path.c_str());
    return byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT) ? kVnErrorLinkInPath
                                                                                        : ERROR_SUCCESS;
}

struct KeptLevel
{
    std::shared_ptr<const CHandle> handle;
    // Made by the engine and not yet judged by its path (JudgeMadeLevel).
    bool made = false;
};

// The levels a scope keeps, by their full path folded to upper case.
struct LevelCache
{
    int scopes = 0;
    std::unordered_map<std::wstring, KeptLevel> levels;
};

// A command with tens of thousands of folders keeps no more than this many open between holds.
constexpr size_t kMaxCachedLevels = 512;

thread_local LevelCache t_cache;

std::wstring Folded(std::wstring path)
{
    if (!path.empty())
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// The item and everything below it are about to be acted on: no hold of this thread may keep them.
void LetGoAtOrBelow(const std::wstring& item)
{
    const std::wstring key = Folded(item);
    std::erase_if(t_cache.levels, [&](const auto& entry) {
        const std::wstring& level = entry.first;
        return level.size() >= key.size() && level.compare(0, key.size(), key) == 0 &&
               (level.size() == key.size() || level[key.size()] == L'\\');
    });
}

void Keep(const std::wstring& path, const std::shared_ptr<const CHandle>& level, bool made = false)
{
    if (t_cache.scopes == 0)
        return;
    if (t_cache.levels.size() >= kMaxCachedLevels)
        t_cache.levels.clear();
    t_cache.levels.emplace(Folded(path), KeptLevel{level, made});
}

KeptLevel* Kept(const std::wstring& path)
{
    if (t_cache.scopes == 0)
        return nullptr;
    const auto found = t_cache.levels.find(Folded(path));
    return found == t_cache.levels.end() ? nullptr : &found->second;
}

// The last level's name; empty when the path ends in a separator or has none.
std::wstring LastName(const std::wstring& full)
{
    const size_t separator = full.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : full.substr(separator + 1);
}

} // namespace

CVnHeldLevelsScope::CVnHeldLevelsScope()
{
    ++t_cache.scopes;
}

CVnHeldLevelsScope::~CVnHeldLevelsScope()
{
    if (--t_cache.scopes == 0)
        t_cache.levels.clear();
}

DWORD CVnHeldLevels::Hold(const std::wstring& path, std::wstring* offending)
{
    CVnStepScope checking(VnStep::Checking);
    m_levels.clear();
    m_itemPath.clear();
    m_itemName.clear();
    m_whole = false;
    const std::wstring full = FullPath(path);
    const std::vector<size_t> ends = VnPathLevelEnds(full);
    const size_t first = VnPathFirstLevel(full);
    if (ends.empty() || first == 0 || first > ends.front())
        return ERROR_BAD_PATHNAME;
    if (t_cache.scopes != 0)
        LetGoAtOrBelow(full);
    // The volume's root is the base of the walk; it is no link to judge.
    const std::wstring rootPath = full.substr(0, first);
    const KeptLevel* keptRoot = Kept(rootPath);
    std::shared_ptr<const CHandle> root = keptRoot ? keptRoot->handle : nullptr;
    if (!root) {
        CHandle opened;
        if (const DWORD error = VnOpenItem(rootPath, kLevelAccess, kRootShare, opened))
            return error;
        root = std::make_shared<const CHandle>(std::move(opened));
        Keep(rootPath, root);
    }
    m_levels.push_back(std::move(root));
    size_t start = first;
    for (size_t index = 0; index + 1 < ends.size(); ++index) {
        while (start < ends[index] && (full[start] == L'\\' || full[start] == L'/'))
            ++start;
        const std::wstring name = full.substr(start, ends[index] - start);
        start = ends[index] + 1;
        const std::wstring prefix = full.substr(0, ends[index]);
        if (KeptLevel* kept = Kept(prefix)) {
            if (kept->made) {
                if (const DWORD error = JudgeMadeLevel(prefix)) {
                    if (offending)
                        *offending = prefix;
                    return error;
                }
                kept->made = false;
            }
            m_levels.push_back(kept->handle);
            continue;
        }
        CHandle level;
        DWORD error = VnOpenChild(m_levels.back()->Get(), name, kLevelAccess, kLevelShare, level);
        if (IsMissing(error))
            return ERROR_SUCCESS;
        if (error == ERROR_SUCCESS)
            error = JudgeLevel(level.Get(), prefix);
        // A file where a folder would be: nothing below it exists.
        if (error == ERROR_DIRECTORY)
            return ERROR_SUCCESS;
        if (error == kVnErrorLinkInPath && offending)
            *offending = prefix;
        if (error != ERROR_SUCCESS)
            return error;
        auto held = std::make_shared<const CHandle>(std::move(level));
        Keep(prefix, held);
        m_levels.push_back(std::move(held));
    }
    while (start < ends.back() && (full[start] == L'\\' || full[start] == L'/'))
        ++start;
    m_itemName = full.substr(start, ends.back() - start);
    m_itemPath = full;
    m_whole = true;
    return ERROR_SUCCESS;
}

DWORD CVnHeldLevels::OpenItem(DWORD access, DWORD share, CHandle& item, DWORD& attributes) const
{
    if (!Innermost())
        return ERROR_PATH_NOT_FOUND;
    if (const DWORD error = VnOpenChild(Innermost(), m_itemName, access, share, item))
        return error;
    CVnStepScope checking(VnStep::Checking);
    attributes = VnAttributesOf(item.Get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return VnLastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (IsLink(attributes, m_itemPath)) {
        item.Reset();
        return kVnErrorLinkInPath;
    }
    return ERROR_SUCCESS;
}

BOOL VnCreateHeldFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security)
{
    const std::wstring full = t_cache.scopes != 0 ? FullPath(path) : std::wstring();
    const std::wstring name = LastName(full);
    // A level this scope holds exists; holding above it would let it go.
    if (!name.empty() && Kept(full)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    CVnHeldLevels above;
    // Outside a scope nothing would keep the folder held; a level above that cannot be held is left to
    // the hold of the operation that follows, as for a folder made by path.
    if (name.empty() || above.Hold(full) != ERROR_SUCCESS || !above.Innermost())
        return CreateDirectoryW(path.c_str(), security);
    CHandle made;
    const DWORD error =
        VnMakeChildFolder(above.Innermost(), name, security ? security->lpSecurityDescriptor : nullptr,
                          kLevelAccess, kLevelShare, made);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    Keep(full, std::make_shared<const CHandle>(std::move(made)), true);
    return TRUE;
}
