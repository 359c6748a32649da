/*
 * Extracts every file resource of a signed PAM package into a folder. The input path is resolved
 * to a full path and must name a file, then LoadPAMFile verifies and loads the package. Each
 * resource is written in load order: its name must stay inside the output folder and its length
 * must not be 0, then its parent folders are created and its bytes go through a writable mapping
 * sized to the data. Messages go to standard output, and the first failure ends the run.
 */
#include "factory/pamsdk/PAMLoaders.h"

#include "factory/pamsdk/PAMNames.h"
#include "platform/DirectoryTree.h"
#include "platform/Handles.h"
#include "platform/Path.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace Brenx {
namespace {

std::optional<std::wstring> FullPath(const wchar_t* path)
{
    // The first call gives the buffer size including the terminator. The second gives the
    // characters written without it. For a path that resolves to 10 characters, needed is 11 and
    // written is 10.
    DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0)
        return std::nullopt;
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(path, needed, full.data(), nullptr);
    // A result not below needed means the buffer was too small for the second call.
    if (written == 0 || written >= needed)
        return std::nullopt;
    full.resize(written);
    return full;
}

DWORD CreateParentFolders(const std::wstring& target)
{
    // The folder part ends at the last slash or backslash, whichever comes later. A target with
    // neither needs no folders.
    size_t cut = target.find_last_of(L"\\/");
    if (cut == std::wstring::npos)
        return ERROR_SUCCESS;
    DWORD error = ERROR_SUCCESS;
    // A folder that already exists counts as success.
    if (CreateDirectoryTree(target.substr(0, cut).c_str(), &error) || error == ERROR_ALREADY_EXISTS)
        return ERROR_SUCCESS;
    return error;
}

// Creates the file anew and writes it through a mapping of its final size.
DWORD WriteResource(const std::wstring& target, const uint8_t* data, uint32_t length)
{
    // CREATE_ALWAYS replaces any existing file. Creating the mapping with size length then grows
    // the file to that size. ExtractResource never passes length 0, which an empty file mapping
    // could not take.
    CHandle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return GetLastError();
    CHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READWRITE, 0, length, nullptr));
    if (!mapping)
        return GetLastError();
    CMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, length));
    if (!view)
        return GetLastError();
    // On return, the view, mapping and file wrappers are destroyed in reverse order of
    // declaration.
    std::memcpy(view.Get(), data, length);
    return ERROR_SUCCESS;
}

bool ExtractResource(const PAMFileResource& resource, const std::wstring& folder)
{
    // Each char16_t unit is widened to one wchar_t.
    std::wstring name(resource.name.begin(), resource.name.end());
    // The name is checked before any folder is created, so a refused name leaves nothing on disk.
    if (!Internal::StaysInsideFolder(resource.name)) {
        std::printf("Refusing to extract %ls: the name leaves the output folder.\n", name.c_str());
        return false;
    }
    // The package could not give this file its bytes (an executable that failed to decode, an unknown
    // storage kind); an empty file would pass for the real one.
    if (resource.length == 0) {
        std::printf("Failed to extract %ls: the package holds no data for it.\n", name.c_str());
        return false;
    }
    std::wstring target = VnPath::Join(folder, name);
    DWORD error = CreateParentFolders(target);
    if (error == ERROR_SUCCESS)
        error = WriteResource(target, resource.data, resource.length);
    if (error != ERROR_SUCCESS) {
        std::printf("Failed to write %ls (error %lu).\n", target.c_str(), error);
        return false;
    }
    return true;
}

} // namespace

bool ExtractPAMFile(const wchar_t* pamPath, const wchar_t* outputFolder, BCryptAPI& api,
                    std::span<const uint8_t> publicKey)
{
    // An empty string counts as missing.
    if (!pamPath || !*pamPath || !outputFolder || !*outputFolder) {
        std::printf("Missing parameters must supply input PAM path and output folder for extraction.\n");
        return false;
    }
    std::optional<std::wstring> full = FullPath(pamPath);
    if (!full) {
        std::printf("Failed to resolve path for %ls.\n", pamPath);
        return false;
    }
    // The check runs on the resolved path, so the message names the full path.
    DWORD attributes = GetFileAttributesW(full->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::printf("Input file %ls does not exist.\n", full->c_str());
        return false;
    }
    PAMFile package;
    if (!LoadPAMFile(full->c_str(), package, api, publicKey)) {
        std::printf("Failed to load input file %ls.\n", full->c_str());
        return false;
    }
    // The package lives across the loop because each resource's data points into its body.
    for (const PAMFileResource& resource : package.Files())
        if (!ExtractResource(resource, outputFolder))
            return false;
    return true;
}

bool ExtractPAMFile(const wchar_t* pamPath, const wchar_t* outputFolder)
{
    // This overload uses a local BCryptAPI and the compiled-in key.
    BCryptAPI api;
    return ExtractPAMFile(pamPath, outputFolder, api, PAMPublicKey());
}

} // namespace Brenx
