#include "platform/Path.h"

#include <windows.h>

namespace VnPath {

std::string Join(std::string_view a, std::string_view b)
{
    std::string out(a);
    if (!out.empty() && out.back() != '\\' && !(b.size() && b.front() == '\\'))
        out += '\\';
    else if (!out.empty() && out.back() == '\\' && b.size() && b.front() == '\\')
        b.remove_prefix(1);
    out += b;
    return out;
}

std::string_view FileName(std::string_view path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Parent(std::string_view path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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

} // namespace VnPath
