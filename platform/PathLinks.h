#pragma once
#include <windows.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ERROR_REPARSE_POINT_ENCOUNTERED, which MinGW's headers lack: the request would follow a link.
constexpr DWORD kVnErrorLinkInPath = 4395;

// The decision over a path's levels, from the first folder below the root down to the item, as their
// attributes (INVALID_FILE_ATTRIBUTES for a missing one). The engine deletes, queues for the restart
// and changes permissions as an administrator or as SYSTEM: a link in a folder above the item would
// take that to wherever the link points. 0 when no level is a link (the item itself counts only with
// itemToo: deleting a link removes the link); kVnErrorLinkInPath with offending set otherwise. A
// missing level ends the walk: nothing below it exists.
DWORD VnJudgePathLevels(std::span<const DWORD> attributes, bool itemToo, size_t& offending);

// Where the first level below the root begins: after "C:\", "\\server\share\", "\\?\C:\" or
// "\\?\UNC\server\share\"; 0 for a relative path.
size_t VnPathFirstLevel(std::wstring_view path);

// Where each level of a full path ends, from the first folder below the root down to the item
// (for "C:\a\b" the ends of "C:\a" and of "C:\a\b").
std::vector<size_t> VnPathLevelEnds(std::wstring_view path);

// The same over the levels of a full path as the system reports them now ("C:\...", "\\server\share\...",
// "\\?\..."); the offending level's path, when asked for.
DWORD VnCheckPathLevels(const char* path, bool itemToo, std::string* offending = nullptr);
DWORD VnCheckPathLevels(const wchar_t* path, bool itemToo, std::wstring* offending = nullptr);
