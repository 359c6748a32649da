#pragma once
#include <string>
#include <string_view>

// The one way paths are built and taken apart (ANSI text, backslash separators).
namespace VnPath {
// a + "\" + b, without doubling a separator at the joint; an empty a gives b.
std::string Join(std::string_view a, std::string_view b);
std::wstring Join(std::wstring_view a, std::wstring_view b);
// The text after the last '\' (the whole text when there is none).
std::string_view FileName(std::string_view path);
// The text before the last '\' (empty when there is none).
std::string_view Parent(std::string_view path);
// path is folder or lies below it: whole components, compared without regard to case.
bool IsWithin(std::string_view path, std::string_view folder);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
// A path that names the same file whatever the current drive and folder: a drive with its root
// ("C:\...") or a share ("\\server\share\..."). "\dir" and "C:dir" are not.
bool IsFull(std::string_view path);
bool IsFull(std::wstring_view path);
// The full path of a relative or full one (GetFullPathNameA), shorter than MAX_PATH; false when it
// cannot be formed. A module is loaded by full path: a relative name would be searched for and could
// load another file than the one checked.
bool Full(const char* path, std::string& full);
} // namespace VnPath
