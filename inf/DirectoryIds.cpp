/*
 * Maps numeric directory IDs to folders for the INF engine. _SetInternalDirIDs registers the
 * engine's own IDs: common files, installer, app data, module, source and Program Files.
 * _ReadDirIDs registers the IDs listed in a section after expanding variables. SetDirectoryId
 * passes each pair to SetupAPI and records non-empty folders in m_writtenDirIds.
 * ExpandDirectoryIds replaces %id% tokens in a path using the target and substituted caches.
 */
#include "inf/InfFile.h"
#include "inf/ops/FileOpsText.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <shlobj.h>

#include <new>

namespace {

// The engine's own directory IDs.
constexpr DWORD kIdCommonFiles = 33000;
// The engine's IDs are spaced 100 apart, starting at 33000.
constexpr DWORD kIdAppData = 33100;
constexpr DWORD kIdModule = 33200;
constexpr DWORD kIdSource = 33300;
constexpr DWORD kIdInstaller = 33400;
constexpr DWORD kIdProgramFiles = 33500;

bool GetModuleFolder(std::string& folder)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // GetModuleFileNameA returns the buffer size when it truncates. The buffer doubles 260,
        // 520, and so on up to 33280, where the function gives up with ERROR_FILENAME_EXCED_RANGE.
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return false;
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        path.resize(path.size() * 2);
    }
    // Fails when VnPath::Parent yields empty text.
    folder = VnPath::Parent(path);
    return !folder.empty();
}

} // namespace

BOOL CInfFile::SetDirectoryId(DWORD id, const char* folder)
{
    // An empty folder is logged and left out of m_writtenDirIds, but it is still passed to
    // SetupAPI, whose result is returned.
    if (!folder || !*folder) {
        m_log.Error("Unable to add the directory id: '%lu' since the directory path is empty.", id);
        m_log.Error("Unable to save directory id: '%lu' to the cache during install", id);
    } else {
        m_writtenDirIds[id] = folder;
    }
    return m_setupApi->SetDirectoryId(m_hInf, id, folder);
}

BOOL CInfFile::GetCommonFilesFolder(std::string& folder, BOOL create)
{
    // CSIDL_FLAG_CREATE asks the shell to create the folder if it is missing.
    return GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON | (create ? CSIDL_FLAG_CREATE : 0), folder);
}

BOOL CInfFile::GetCommonAppDataFolder(std::string& folder, BOOL create)
{
    return GetCommonAppDataPath(folder, create != FALSE);
}

DWORD CInfFile::GetProgramFilesFolder(std::string& folder)
{
    if (GetShellFolderPath(CSIDL_PROGRAM_FILES, folder))
        return ERROR_SUCCESS;
    // The logged code is always E_FAIL, not the shell's own result.
    m_log.Error("..Could not get the path to Program Files folder. hr: %d", static_cast<int>(E_FAIL));
    return ERROR_FILE_NOT_FOUND;
}

DWORD CInfFile::_SetInternalDirId(DWORD id, const std::string& folder, const char* what)
{
    m_log.Detail("..Obtained path to %s (%s). Setting it as dir id %d in setup API", what, folder.c_str(),
                 static_cast<int>(id));
    if (SetDirectoryId(id, folder.c_str()))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    m_log.Error("..Error setting directory ID %d as %s in setup API. Error: %d", static_cast<int>(id),
                folder.c_str(), static_cast<int>(error));
    // A failure with no last-error code becomes ERROR_INVALID_PARAMETER, so it never reads as
    // success.
    return error ? error : ERROR_INVALID_PARAMETER;
}

DWORD CInfFile::_SetInternalDirIDs()
{
    m_log.Detail("In CInfFile::_SetInternalDirIDs()");
    std::string folder;
    // Failures for these IDs are logged or ignored; only the Program Files step decides the return
    // value.
    if (GetCommonFilesFolder(folder, TRUE)) {
        _SetInternalDirId(kIdCommonFiles, folder, "common files");
        // The installer ID is a subfolder of common files, so it is set only when that path was
        // found.
        _SetInternalDirId(kIdInstaller, VnPath::Join(folder, "Varnex\\Installer"), "installer path");
    } else {
        m_log.Warning("..Could not get the path to common files");
    }
    if (GetCommonAppDataFolder(folder, TRUE))
        _SetInternalDirId(kIdAppData, folder, "Application Datas files");
    else
        m_log.Warning("..Could not get the path to Application Data files");
    if (GetModuleFolder(folder))
        _SetInternalDirId(kIdModule, folder, "current module path");
    else
        m_log.Warning("..Could not get the path to current module to set as dir id. Error: %d",
                      static_cast<int>(GetLastError()));
    _SetInternalDirId(kIdSource, m_workingFolder, "install source temp folder");
    DWORD result = GetProgramFilesFolder(folder);
    if (result == ERROR_SUCCESS)
        result = _SetInternalDirId(kIdProgramFiles, folder, "Program Files Folder");
    m_log.Detail("CInfFile::_SetInternalDirIDs() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ReadDirIDs(const char* key, const char* value, ULONG_PTR, INFCONTEXT*)
{
    m_log.Detail("In CInfFile::_ReadDirIDs()");
    if (!key || !*key || !value) {
        m_log.Error("Parameters to CInfFile::_ReadDirIDs() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to assign value %s to dirid %s", value, key);
    uint32_t id = 0;
    // The key must parse as a nonzero number.
    if (!VnReadDirectoryIdKey(key, &id) || id == 0) {
        m_log.Error("Inf specifies an invalid dirid. Cannot set 0 dirid");
        return ERROR_INVALID_PARAMETER;
    }
    std::string folder;
    // Variables in the value are expanded before it is registered.
    DWORD result = _ReplaceVarsInto(value, folder);
    if (result != ERROR_SUCCESS) {
        m_log.Error("..There was an error replacing environment variables. Error: %d",
                    static_cast<int>(result));
        return result;
    }
    if (SetDirectoryId(id, folder.c_str())) {
        m_log.Detail("..Successfully set directory ID %d as %s in setup API", static_cast<int>(id),
                     folder.c_str());
    } else {
        result = GetLastError();
        result = result ? result : ERROR_INVALID_PARAMETER;
        m_log.Error("..Error setting directory ID %d as %s in setup API. Error: %d", static_cast<int>(id),
                    folder.c_str(), static_cast<int>(result));
    }
    m_log.Detail("CInfFile::_ReadDirIDs returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ReplaceVarsInto(const char* text, std::string& output)
{
    DWORD size = 0;
    // The first call only reports the needed size. The second fills a zeroed buffer one byte
    // larger, so the result is always terminated.
    DWORD result = _ReplaceVars(text, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    m_log.Detail("..Successfully obtained size of final buffer: %d", static_cast<int>(size));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]());
    if (!buffer) {
        m_log.Critical("FATAL. not enough memory");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if ((result = _ReplaceVars(text, buffer.get(), &size)) != ERROR_SUCCESS)
        return result;
    output = buffer.get();
    m_log.Detail("..Successfully replaced variables. Final value: %s", output.c_str());
    return ERROR_SUCCESS;
}

DWORD CInfFile::ExpandDirectoryIds(std::string& path)
{
    if (path.empty()) {
        m_log.Error("ExpandDirectoryIds error file empty.");
        return ERROR_BAD_COMMAND;
    }
    std::string result;
    size_t from = 0;
    // Scans left to right for %id% pairs and copies the text between them. With 5000 cached as
    // D:\Data, "%5000%\a.txt" becomes "D:\Data\a.txt". A lone %, "%%", a non-numeric or zero ID,
    // or an uncached ID returns ERROR_INVALID_DATA and leaves path unchanged.
    for (size_t open = path.find('%'); open != std::string::npos; open = path.find('%', from)) {
        size_t close = path.find('%', open + 1);
        if (close == std::string::npos) {
            m_log.Error("ExpandDirectoryIds mismatch directory id tokens.");
            return ERROR_INVALID_DATA;
        }
        std::string token = path.substr(open + 1, close - open - 1);
        if (token.empty()) {
            m_log.Error("ExpandDirectoryIds empty directory id token.");
            return ERROR_INVALID_DATA;
        }
        uint32_t id = 0;
        if (!VnParseDirectoryId(token, &id) || id == 0) {
            m_log.Error("ExpandDirectoryIds: '%s' is an invalid directory id.", token.c_str());
            return ERROR_INVALID_DATA;
        }
        const std::string* folder = _FindCachedDirId(id);
        if (!folder) {
            m_log.Error("ExpandDirectoryIds: '%d' is not in the cache.", static_cast<int>(id));
            return ERROR_INVALID_DATA;
        }
        result.append(path, from, open - from);
        result.append(*folder);
        from = close + 1;
    }
    result.append(path, from);
    path = result;
    return ERROR_SUCCESS;
}

const std::string* CInfFile::_FindCachedDirId(DWORD id) const
{
    // Target IDs are searched before substituted ones, so for an ID present in both the target
    // folder is used.
    for (const VnDirIdCache* cache : {&m_targetDirIds, &m_substitutedDirIds}) {
        auto found = cache->find(id);
        if (found != cache->end())
            return &found->second;
    }
    return nullptr;
}

DWORD CInfFile::_ProcessUpdateDirIds(const char* section, DWORD installType)
{
    // The same parameter checks apply as in _ProcessUserConfiguration. Each line goes through
    // _ReadDirIDs, so a repeated ID overwrites its m_writtenDirIds entry.
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_ProcessUpdateDirIds() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to update the DirIds available to this process under section [%s]", section);
    return _BrowseSection(section, &CInfFile::_ReadDirIDs, 0);
}
