// The floor of the engine's version copy: only the system calls it cannot do without for each file of a
// fresh installation, with nothing else around them. Reads the file's version, looks for version
// folders of its stem, makes the stem's folder and the version folder, and moves the file into it.
// And the floor of its uninstallation: for each file folder, the search for its version folder, the
// deletion of the file and the removal of both folders.
// Usage: bench_vercopy_floor.exe SOURCE_FOLDER BASE [READS]   (exit code: the Win32 error)
//   READS 0 leaves the version reads out and names every folder 1,0,0,0, so that the rest of the work
//   can be told from them.
//        bench_vercopy_floor.exe /remove BASE EXTENSION   (each file is named for its folder)
#include "inf/ops/FileOpsText.h"
#include "platform/FilePrimitives.h"
#include "platform/FileVersion.h"
#include "platform/Handles.h"
#include "platform/Path.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const std::string& folder, bool folders)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA match{};
    CFindHandle find(FindFirstFileA(VnPath::Join(folder, "*").c_str(), &match));
    if (!find)
        return names;
    do {
        if (!(match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != folders && match.cFileName[0] != '.')
            names.push_back(match.cFileName);
    } while (FindNextFileA(find.Get(), &match));
    return names;
}

DWORD ReadVersion(const std::string& path, std::string& version)
{
    version = ReadFileVersionText(path.c_str());
    if (version.empty())
        return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return ERROR_SUCCESS;
}

DWORD PlaceOne(const std::string& source, const std::string& base, const std::string& name, bool read)
{
    std::string version = "1,0,0,0";
    if (read)
        if (DWORD error = ReadVersion(source, version); error != ERROR_SUCCESS)
            return error;
    const std::string stemFolder = VnPath::Join(base, std::string(VnFileStem(name)));
    WIN32_FIND_DATAA match{};
    CFindHandle find(FindFirstFileA(VnPath::Join(stemFolder, "*,*,*,*").c_str(), &match));
    const std::string folder = VnPath::Join(stemFolder, version);
    if (GetFileAttributesA(base.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !CreateDirectoryA(stemFolder.c_str(), nullptr) || !CreateDirectoryA(folder.c_str(), nullptr) ||
        !MoveFileExA(source.c_str(), VnPath::Join(folder, name).c_str(), MOVEFILE_COPY_ALLOWED))
        return GetLastError();
    return ERROR_SUCCESS;
}

DWORD RemoveOne(const std::string& fileFolder, const std::string& fileName)
{
    WIN32_FIND_DATAA match{};
    CFindHandle find(FindFirstFileA(VnPath::Join(fileFolder, "*,*,*,*").c_str(), &match));
    if (!find)
        return GetLastError();
    const std::string folder = VnPath::Join(fileFolder, match.cFileName);
    find.Reset();
    if (!DeleteFileA(VnPath::Join(folder, fileName).c_str()) || !RemoveDirectoryA(folder.c_str()) ||
        !RemoveDirectoryA(fileFolder.c_str()))
        return GetLastError();
    return ERROR_SUCCESS;
}

int Remove(const std::string& base, const std::string& extension)
{
    for (const std::string& stem : Names(base, true))
        if (DWORD error = RemoveOne(VnPath::Join(base, stem), stem + extension); error != ERROR_SUCCESS)
            return static_cast<int>(error);
    return ERROR_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return ERROR_INVALID_PARAMETER;
    if (argc == 4 && strcmp(argv[1], "/remove") == 0)
        return Remove(argv[2], argv[3]);
    const std::string source = argv[1];
    const std::string base = argv[2];
    const bool read = argc < 4 || strtoul(argv[3], nullptr, 10) != 0;
    if (CreateDirectoryPath(base.c_str()) != 0)
        return ERROR_CANNOT_MAKE;
    for (const std::string& name : Names(source, false))
        if (DWORD error = PlaceOne(VnPath::Join(source, name), base, name, read); error != ERROR_SUCCESS)
            return static_cast<int>(error);
    return ERROR_SUCCESS;
}
