/*
 * Builds and splits backslash-separated ANSI paths as plain text, and asks the file system about
 * them through Win32 attribute and full-path calls. Join, FileName, Parent and IsWithin never
 * touch the disk; Exists, IsDirectory, IsFile and Full do. Only a backslash separates components
 * here, except in IsFull, which also accepts '/'.
 */
#include "platform/Path.h"

#include <windows.h>

namespace VnPath {

namespace {
template <class Char>
std::basic_string<Char> JoinParts(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    const Char slash = '\\';
    std::basic_string<Char> out(a);
    // One backslash is added only when neither side has one at the joint, and one is dropped from
    // b when both do: "C:\dir" + "f" and "C:\dir\" + "\f" both give "C:\dir\f". An empty a leaves
    // b as it is.
    if (!out.empty() && out.back() != slash && !(b.size() && b.front() == slash))
        out += slash;
    else if (!out.empty() && out.back() == slash && b.size() && b.front() == slash)
        b.remove_prefix(1);
    out += b;
    return out;
}
template <class Char> bool IsFullPath(std::basic_string_view<Char> path)
{
    auto separator = [](Char c) { return c == '\\' || c == '/'; };
    // "C:\x" and "c:/x" pass as drive roots, and "\\server\share" and "\\?\x" pass as shares.
    // "\dir" (one separator) and "\\\x" (a third separator) fail.
    if (path.size() >= 3 && path[1] == ':' && separator(path[2]))
        return (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}
} // namespace

std::string Join(std::string_view a, std::string_view b)
{
    return JoinParts(a, b);
}

std::wstring Join(std::wstring_view a, std::wstring_view b)
{
    return JoinParts(a, b);
}

std::string_view FileName(std::string_view path)
{
    // Only '\' splits. For "C:\a\b", FileName gives "b" and Parent gives "C:\a". For "C:\a",
    // Parent gives "C:".
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Parent(std::string_view path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool IsWithin(std::string_view path, std::string_view folder)
{
    // Trailing backslashes are dropped, so "C:\Dir\" and "C:\Dir" match alike. The character after
    // the folder must be a backslash, so "C:\Dirx" is not inside "C:\Dir".
    while (!folder.empty() && folder.back() == '\\')
        folder.remove_suffix(1);
    if (folder.empty() || path.size() < folder.size() ||
        (path.size() > folder.size() && path[folder.size()] != '\\'))
        return false;
    const int length = static_cast<int>(folder.size());
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(), length, folder.data(), length) ==
           CSTR_EQUAL;
}

bool IsFull(std::string_view path)
{
    return IsFullPath(path);
}

bool IsFull(std::wstring_view path)
{
    return IsFullPath(path);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Full(const char* path, std::string& full)
{
    char buffer[MAX_PATH] = {};
    // On success the length excludes the terminator. When the buffer is too small, the length is
    // the size needed with the terminator. So either 0 or a length of MAX_PATH or more means
    // failure, and full is left unchanged.
    DWORD length = GetFullPathNameA(path, sizeof(buffer), buffer, nullptr);
    if (length == 0 || length >= sizeof(buffer))
        return false;
    full = buffer;
    return true;
}

} // namespace VnPath
