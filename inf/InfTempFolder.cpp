#include "inf/InfFile.h"

#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <shlobj.h>

namespace {

constexpr const char* kTempFolderMutex = "Global\\{BBD27E4A-E912-4f0f-911A-09098C58970D}";
constexpr DWORD kTempFolderMutexWaitMs = 10000;
// GetTempFileNameA appends "\" and 13 characters to the folder.
constexpr size_t kTempNameRoom = 14;

} // namespace

BOOL CInfFile::_GetTempBase(std::string& base)
{
    base = m_tempBase;
    if (base.empty() && !GetShellFolderPath(CSIDL_PROGRAM_FILES, base))
        base.clear();
    if (!base.empty())
        base = VnPath::Join(base, "Varnex\\Temp");
    if (base.empty() || base.size() + kTempNameRoom >= MAX_PATH) {
        m_log.Error("Initialization failed: there was error getting path to Program Files\\Varnex\\Temp");
        return FALSE;
    }
    return TRUE;
}

BOOL CInfFile::_CreateTempFolder(std::string& folder)
{
    std::string base;
    if (!_GetTempBase(base))
        return FALSE;
    DWORD error = VnWide::CreateDirectoryPath(base.c_str());
    if (error == ERROR_ALREADY_EXISTS) {
        m_log.Detail("..Directory %s already exists, continuing", base.c_str());
    } else if (error != ERROR_SUCCESS) {
        m_log.Error("Initialization failed: cannot create the directory %s. Error: %d", base.c_str(),
                    static_cast<int>(error));
        return FALSE;
    } else {
        m_log.Detail("Created Varnex\\Temp");
    }
    return _CreateUniqueFolder(base, folder) == ERROR_SUCCESS;
}

DWORD CInfFile::_CreateUniqueFolder(const std::string& base, std::string& folder)
{
    // The placeholder files of skipped names stay until the end, so that every new name differs
    // from the leftover folders already tried.
    std::vector<std::string> skipped;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        char name[MAX_PATH] = {};
        if (!GetTempFileNameA(base.c_str(), "qxzsd", 0, name)) {
            error = GetLastError();
            m_log.Error("Initialization failed: failed to get a temporary file name under %s. Error code: %u",
                        base.c_str(), static_cast<unsigned>(error));
            error = error ? error : ERROR_CANNOT_MAKE;
            break;
        }
        std::string candidate = name;
        candidate = candidate.substr(0, candidate.rfind('.'));
        error = _CreateFolderUnderMutex(candidate);
        if (error == ERROR_ALREADY_EXISTS) {
            m_log.Detail("..Directory %s already exists.  Trying a different temp folder", candidate.c_str());
            skipped.push_back(name);
            continue;
        }
        DeleteFileA(name);
        if (error != ERROR_SUCCESS)
            m_log.Error(
                "Cannot create the temp directory %s for this VnInst process. Error: %d. Unable to install",
                candidate.c_str(), static_cast<int>(error));
        else
            folder = candidate;
        break;
    }
    for (const std::string& name : skipped)
        DeleteFileA(name.c_str());
    return error;
}

DWORD CInfFile::_CreateFolderUnderMutex(const std::string& folder)
{
    CHandle mutex(CreateMutexA(nullptr, TRUE, kTempFolderMutex));
    DWORD mutexError = GetLastError();
    if (!mutex) {
        m_log.Detail("..Unable to obtain mutex for creation of folder: %s. Error: %d", folder.c_str(),
                     static_cast<int>(mutexError));
    } else if (mutexError == ERROR_ALREADY_EXISTS) {
        m_log.Detail("..Another VnInst process is creating its temp folder.  Waiting...");
        DWORD wait = WaitForSingleObject(mutex.Get(), kTempFolderMutexWaitMs);
        m_log.Detail("..Finished waiting (return: %d).  Attempt to create directory: %s...",
                     static_cast<int>(wait), folder.c_str());
    }
    DWORD error = CreateDirectoryA(folder.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
    if (mutex) {
        ReleaseMutex(mutex.Get());
        m_log.Detail("..Mutex released.");
    }
    return error;
}

BOOL CInfFile::_CopyScriptToTemp(const std::string& path, const std::string& folder, std::string& copy)
{
    copy = VnPath::Join(folder, m_infName);
    BOOL copied = FALSE;
    if (copy.size() >= MAX_PATH)
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    else
        copied = CopyFileA(path.c_str(), copy.c_str(), FALSE);
    if (!copied) {
        m_log.Error("Failed to copy file %s to %s. Error: %d", path.c_str(), copy.c_str(),
                    static_cast<int>(GetLastError()));
        return FALSE;
    }
    DWORD attributes = GetFileAttributesA(copy.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        m_log.Warning("..Unable to get file attributes for %s", copy.c_str());
        return TRUE;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributesA(copy.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        m_log.Error("Error removing read-only attribute from %s", copy.c_str());
        return FALSE;
    }
    return TRUE;
}

void CInfFile::_DeleteWorkingFolder()
{
    if (!m_ownsWorkingFolder || m_workingFolder.empty())
        return;
    if (!DeleteDirectoryTree(m_workingFolder.c_str(), TRUE))
        m_log.Error("Unable to clean up temp folder \"%s\" - Error: %d", m_workingFolder.c_str(),
                    static_cast<int>(GetLastError()));
}
