/*
 * Updates the cabinet manifest file for the target architecture. It reads the existing file,
 * merges in this process's cabinet registry entries relative to the executable's folder, and
 * writes the result back over the file. The file name has no folder, so the file is read and
 * written in the current directory.
 */
#include "factory/CabManifestFile.h"

#include "factory/CabManifest.h"
#include "platform/Handles.h"
#include "platform/Path.h"

#include <windows.h>

namespace {

std::string ReadWholeFile(const char* path)
{
    CHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string text;
    // A missing file gives empty text, which parses to an empty manifest.
    if (!file.Valid())
        return text;
    char buffer[4096];
    DWORD read = 0;
    // Reading stops on a failed read or a zero-byte read at end of file, and the text read so far
    // is kept.
    while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

bool WriteWholeFile(const char* path, const std::string& text)
{
    CHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A short write counts as failure, and CREATE_ALWAYS has already emptied the file by then.
    return file.Valid() &&
           WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool GetModuleFolder(std::string& folder)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so it is refused.
    if (length == 0 || length >= MAX_PATH)
        return false;
    folder = VnPath::Parent(std::string_view(path, length));
    return !folder.empty();
}

} // namespace

bool WriteCabManifest(std::string_view arch, const CLogger& log)
{
    std::string moduleFolder;
    if (!GetModuleFolder(moduleFolder)) {
        log.Critical("Failed to get the module directory!!!");
        return false;
    }
    const char* name = VnCabManifestName(arch);
    VnCabManifest manifest = VnParseCabManifest(ReadWholeFile(name));
    VnMergeCabManifest(manifest, CCabinetRegistry::Process().Entries(), moduleFolder);
    if (!WriteWholeFile(name, VnFormatCabManifest(manifest))) {
        log.Critical("Failed to save the manifest file!!!");
        return false;
    }
    return true;
}
