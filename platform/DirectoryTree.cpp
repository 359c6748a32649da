/*
 * Creates a folder and its missing parents. The path is made absolute and put in the "\\?\" or
 * "\\?\UNC\" form, then each level past the root is created in turn from the top down. A level
 * that already exists as a folder is passed over; any other failure ends the walk with its error.
 */
#include "platform/DirectoryTree.h"

#include "platform/TextConvert.h"

#include <string>

namespace {

const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

// GetFullPathNameW joins relative paths to the current folder and "\"-rooted ones to its drive,
// and resolves "." and ".." that the "\\?\" form would otherwise take literally.
bool ToFullPath(const wchar_t* path, std::wstring* full, DWORD* error)
{
    // The first call answers the size needed with the terminator. An answer to the second that is
    // not below that size means the buffer no longer fits, as when the current folder changed
    // between the calls.
    DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) {
        *error = GetLastError();
        return false;
    }
    full->assign(needed, L'\0');
    DWORD written = GetFullPathNameW(path, needed, full->data(), nullptr);
    if (written == 0 || written >= needed) {
        *error = written == 0 ? GetLastError() : ERROR_BAD_PATHNAME;
        return false;
    }
    full->resize(written);
    return true;
}

bool ToLongForm(const wchar_t* path, std::wstring* longForm, DWORD* error)
{
    std::wstring text(path);
    // A path already in "\\?\" form is used as it stands, with nothing resolved.
    if (StartsWith(text, kLongPrefix)) {
        *longForm = text;
        return true;
    }
    std::wstring full;
    if (!ToFullPath(path, &full, error))
        return false;
    // "\\server\share\x" becomes "\\?\UNC\server\share\x": the two leading backslashes are
    // dropped.
    if (StartsWith(full, L"\\\\"))
        *longForm = kLongUncPrefix + full.substr(2);
    else
        *longForm = kLongPrefix + full;
    return true;
}

// Index just past the root that cannot be created: "\\?\C:\", "\\?\UNC\server\share\",
// "\\?\Volume{...}\".
size_t RootEnd(const std::wstring& path)
{
    // For "\\?\C:\a" the scan starts after "\\?\" and passes one backslash, landing on "a". For
    // "\\?\UNC\srv\sh\a" it passes two. With too few backslashes the whole path is root and
    // nothing is created.
    size_t start = wcslen(kLongPrefix);
    int separators = 1;
    if (StartsWith(path, kLongUncPrefix)) {
        start = wcslen(kLongUncPrefix);
        separators = 2;
    }
    size_t pos = start;
    for (int i = 0; i < separators; ++i) {
        pos = path.find(L'\\', pos);
        if (pos == std::wstring::npos)
            return path.size();
        ++pos;
    }
    return pos;
}

bool IsDirectory(const std::wstring& path, DWORD* attributes)
{
    *attributes = GetFileAttributesW(path.c_str());
    return *attributes != INVALID_FILE_ATTRIBUTES && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD CreateLevels(const std::wstring& path, SECURITY_ATTRIBUTES* security)
{
    size_t pos = RootEnd(path);
    while (pos < path.size()) {
        size_t next = path.find(L'\\', pos);
        if (next == std::wstring::npos)
            next = path.size();
        // An empty piece, from a doubled backslash, is skipped.
        if (next > pos) {
            std::wstring level = path.substr(0, next);
            if (!CreateDirectoryW(level.c_str(), security)) {
                DWORD error = GetLastError();
                DWORD attributes;
                // ERROR_ALREADY_EXISTS is accepted only for a folder, so a parent taken by a file
                // fails with 183.
                if (error != ERROR_ALREADY_EXISTS || !IsDirectory(level, &attributes))
                    return error;
            }
        }
        pos = next + 1;
    }
    return ERROR_SUCCESS;
}

} // namespace

bool CreateDirectoryTree(const wchar_t* path, DWORD* error, SECURITY_ATTRIBUTES* security)
{
    DWORD ignored;
    if (!error)
        error = &ignored;
    if (!path) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (!*path) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::wstring longForm;
    if (!ToLongForm(path, &longForm, error))
        return false;
    DWORD attributes;
    // An existing folder counts as success, with *error set to 183 to tell it from a new one.
    if (IsDirectory(longForm, &attributes)) {
        *error = ERROR_ALREADY_EXISTS;
        return true;
    }
    // A file of that name is not the folder the caller asked for.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        *error = ERROR_ALREADY_EXISTS;
        return false;
    }
    *error = CreateLevels(longForm, security);
    return *error == ERROR_SUCCESS;
}

DWORD CreateDirectoryTreeA(const std::string& path, SECURITY_ATTRIBUTES* security)
{
    const std::optional<std::wstring> wide = VnTryToWide(path, CP_ACP);
    // Text that cannot be converted reports the conversion's error, or ERROR_INVALID_NAME when
    // none was set.
    if (!wide)
        return GetLastError() ? GetLastError() : ERROR_INVALID_NAME;
    DWORD error = ERROR_SUCCESS;
    if (CreateDirectoryTree(wide->c_str(), &error, security))
        return ERROR_SUCCESS;
    // An existing folder has already returned 0 above; the fallback covers a failure that left
    // error at zero.
    return error ? error : ERROR_CANNOT_MAKE;
}
