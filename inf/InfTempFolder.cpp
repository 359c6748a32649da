#include "inf/InfFile.h"

#include "inf/ScriptGate.h"

#include "cleanup/CleanUpMutex.h"
#include "cleanup/QueuedDeletions.h"

#include "platform/EngineObjects.h"
#include "platform/FilePrimitives.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/SecureRandom.h"
#include "platform/ShellFolders.h"

#include <shlobj.h>

#include <algorithm>

namespace {

constexpr const char* kTempFolderMutex = "{BBD27E4A-E912-4f0f-911A-09098C58970D}";
constexpr DWORD kTempFolderMutexWaitMs = 10000;
// GetTempFileNameA appends "\" and 13 characters to the folder.
constexpr size_t kTempNameRoom = 14;
// Names tried before a full Temp folder counts as one that takes no more.
constexpr int kTempNameTries = 4096;
// A working folder is in the run's cleanup list under this section from before it exists until the
// script's own id takes it over: a run that dies at any moment leaves it to the restart.
constexpr const char* kNewWorkingFolders = "VnInst working folders";

// Making a working folder and removing the emptied Temp folder exclude each other between engine
// processes: a run must not remove the Temp folder while another is about to make its folder there.
class CTempFolderLock
{
public:
    explicit CTempFolderLock(const CLogger& log) : m_log(log)
    {
        const CVnObjectNames& names = VnEngineObjectNames();
        std::string refusal;
        bool existed = false;
        m_error = names.MakeMutex(kTempFolderMutex, TRUE, m_mutex, refusal, &existed);
        if (!refusal.empty())
            m_log.Error("..The mutex %s of the temp folders is not the engine's: %s",
                        names.FullName(kTempFolderMutex).c_str(), refusal.c_str());
        else if (m_error != ERROR_SUCCESS)
            m_log.Detail("..Unable to obtain the mutex of the temp folders. Error: %d",
                         static_cast<int>(m_error));
        bool twinExisted = false;
        m_twin = MakeTwinMutex(m_log, names, kTempFolderMutex, TRUE, &twinExisted);
        if (!existed && !twinExisted)
            return;
        m_log.Detail("..Another VnInst process is creating its temp folder.  Waiting...");
        const DWORD wait = WaitForBoth(existed, twinExisted);
        m_log.Detail("..Finished waiting (return: %d)", static_cast<int>(wait));
    }
    CTempFolderLock(const CTempFolderLock&) = delete;
    CTempFolderLock& operator=(const CTempFolderLock&) = delete;
    ~CTempFolderLock()
    {
        if (m_twin)
            ReleaseMutex(m_twin.Get());
        if (m_mutex && ReleaseMutex(m_mutex.Get()))
            m_log.Detail("..Mutex released.");
    }

    // Another account made the name: its maker could remove the Temp folder under the new one.
    bool Refused() const { return m_error == ERROR_ACCESS_DENIED; }

private:
    // Each that another process made, within one bound: the lock is a courtesy, and a run waits no
    // longer for it.
    DWORD WaitForBoth(bool mutexExisted, bool twinExisted) const
    {
        const ULONGLONG start = GetTickCount64();
        DWORD result =
            mutexExisted ? WaitForSingleObject(m_mutex.Get(), kTempFolderMutexWaitMs) : WAIT_OBJECT_0;
        const DWORD spent =
            static_cast<DWORD>(std::min<ULONGLONG>(GetTickCount64() - start, kTempFolderMutexWaitMs));
        if (twinExisted && result != WAIT_TIMEOUT)
            result = WaitForSingleObject(m_twin.Get(), kTempFolderMutexWaitMs - spent);
        return result;
    }

    const CLogger& m_log;
    CHandle m_mutex;
    CHandle m_twin;
    DWORD m_error = ERROR_SUCCESS;
};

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
    return _CreateUniqueFolder(base, folder) == ERROR_SUCCESS;
}

DWORD CInfFile::_CreateTempBase(const std::string& base)
{
    const DWORD error = VnWide::CreateDirectoryPath(base.c_str());
    if (error == ERROR_ALREADY_EXISTS) {
        m_log.Detail("..Directory %s already exists, continuing", base.c_str());
        return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS)
        m_log.Error("Initialization failed: cannot create the directory %s. Error: %d", base.c_str(),
                    static_cast<int>(error));
    else
        m_log.Detail("Created Varnex\\Temp");
    return error;
}

// The number is drawn, not found by GetTempFileNameA: that would make a placeholder file first, which
// a run dying before it deletes it would leave behind unrecorded.
DWORD CInfFile::_CreateUniqueFolder(const std::string& base, std::string& folder)
{
    for (int tries = 0; tries < kTempNameTries; ++tries) {
        DWORD unique = 0;
        if (!VnSecureRandomBelow(0xFFFF, unique)) {
            const DWORD error = VnLastErrorOr(ERROR_CANNOT_MAKE);
            m_log.Error("Initialization failed: failed to get a temporary file name under %s. Error code: %u",
                        base.c_str(), static_cast<unsigned>(error));
            return error;
        }
        std::string candidate;
        const DWORD error = _CreateFolderUnderMutex(base, unique + 1, candidate);
        if (error == ERROR_ALREADY_EXISTS) {
            m_log.Detail("..Directory %s already exists.  Trying a different temp folder", candidate.c_str());
            continue;
        }
        // Without a name the step that failed has said so.
        if (error != ERROR_SUCCESS && !candidate.empty())
            m_log.Error(
                "Cannot create the temp directory %s for this VnInst process. Error: %d. Unable to install",
                candidate.c_str(), static_cast<int>(error));
        else
            folder = candidate;
        return error;
    }
    m_log.Error("Cannot find a free name for a temp directory under %s. Unable to install", base.c_str());
    return ERROR_CANNOT_MAKE;
}

DWORD CInfFile::_CreateFolderUnderMutex(const std::string& base, DWORD unique, std::string& folder)
{
    CTempFolderLock lock(m_log);
    if (lock.Refused())
        return ERROR_ACCESS_DENIED;
    if (const DWORD error = _CreateTempBase(base))
        return error;
    char name[MAX_PATH] = {};
    if (!GetTempFileNameA(base.c_str(), "qxzsd", unique, name)) {
        const DWORD error = VnLastErrorOr(ERROR_CANNOT_MAKE);
        m_log.Error("Initialization failed: failed to get a temporary file name under %s. Error code: %u",
                    base.c_str(), static_cast<unsigned>(error));
        return error;
    }
    folder = name;
    folder = folder.substr(0, folder.rfind('.'));
    DWORD error = _RecordNewWorkingFolder(folder);
    if (error == ERROR_SUCCESS && !CreateDirectoryA(folder.c_str(), nullptr)) {
        error = VnLastErrorOr(ERROR_CANNOT_MAKE);
        _ForgetNewWorkingFolder(folder);
    }
    return error;
}

BOOL CInfFile::_CopyScriptToTemp(const CVnHeldScript& script, const std::string& folder, std::string& copy)
{
    copy = VnPath::Join(folder, m_infName);
    const DWORD error =
        copy.size() >= MAX_PATH ? static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE) : script.CopyTo(copy);
    if (error != ERROR_SUCCESS) {
        m_initError = error;
        m_log.Error("Failed to copy file %s to %s. Error: %d", script.Path().c_str(), copy.c_str(),
                    static_cast<int>(error));
        return FALSE;
    }
    return TRUE;
}

void CInfFile::_DeleteWorkingFolder()
{
    // A script opened in place lives in the product's own folder, which is never ours to delete.
    if (!m_ownsWorkingFolder || m_workingFolder.empty()) {
        m_log.Detail("..The script runs from its own folder %s; nothing temporary to delete",
                     m_workingFolder.c_str());
        return;
    }
    if (!VnDeleteWorkingFolder(m_log, m_workingFolder))
        return;
    m_log.Detail("..Withdrawing entry %s from section [%s]: it is deleted already", m_workingFolder.c_str(),
                 kNewWorkingFolders);
    _ForgetNewWorkingFolder(m_workingFolder);
}

bool VnDeleteWorkingFolder(const CLogger& log, const std::string& folder)
{
    if (!VnDeleteLoggingQueued(log, DeleteDirectoryTree, folder.c_str(), TRUE)) {
        log.Error("Unable to clean up temp folder \"%s\" - Error: %d", folder.c_str(),
                  static_cast<int>(GetLastError()));
        return false;
    }
    // The Temp folder goes with the last working folder in it, as the restart would take it.
    const std::string base(VnPath::Parent(folder));
    CTempFolderLock lock(log);
    if (RemoveDirectoryA(base.c_str())) {
        log.Detail("..Deleted temporary folder %s", base.c_str());
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY)
        log.Detail("..Leaving temporary folder %s as it is not empty", base.c_str());
    else
        log.Warning("..Unable to delete temporary folder %s.  Error: %d", base.c_str(),
                    static_cast<int>(error));
    return true;
}

DWORD CInfFile::_RecordNewWorkingFolder(const std::string& folder)
{
    DWORD error = m_cleanup->Record(kNewWorkingFolders, folder.c_str(), VnCleanupEntry::DeleteWithParent());
    if (error == ERROR_SUCCESS)
        error = m_cleanup->Commit();
    if (error != ERROR_SUCCESS) {
        m_log.Error("..Could not record the temp directory %s in the cleanup list. Error: %lu",
                    folder.c_str(), error);
        _ForgetNewWorkingFolder(folder);
    }
    return error;
}

void CInfFile::_ForgetNewWorkingFolder(const std::string& folder)
{
    m_cleanup->AddEntry(kNewWorkingFolders, folder.c_str(), nullptr);
}

void CInfFile::_RecordWorkingFolder()
{
    if (!m_ownsWorkingFolder)
        return;
    m_log.Detail("..Adding temporary folder %s to cleanup.ini so that its deleted after reboot",
                 m_workingFolder.c_str());
    DWORD error =
        m_cleanup->Record(m_appId.c_str(), m_workingFolder.c_str(), VnCleanupEntry::DeleteWithParent());
    if (error != ERROR_SUCCESS)
        m_log.Warning("..Unable to record temporary folder %s in the cleanup list. Error: %d",
                      m_workingFolder.c_str(), static_cast<int>(error));
    else
        _ForgetNewWorkingFolder(m_workingFolder);
}
