#include "inf/InfFile.h"
#include "log/ExceptionBarrier.h"
#include "inf/ops/FolderLevels.h"
#include "platform/FilePrimitives.h"

#include "platform/Path.h"
#include "platform/RestartQueue.h"
#include "platform/StepClock.h"
#include "platform/TextConvert.h"

#include <algorithm>

unsigned g_fileProgress = 0;
unsigned g_fileIncrement = 0;

namespace {

const FILEPATHS_A* FilePaths(UINT_PTR param)
{
    return reinterpret_cast<const FILEPATHS_A*>(param);
}

const char* Text(const char* text)
{
    return text ? text : "";
}

// The file a copy reads from is missing or empty: nothing worth copying.
bool IsUsableSource(const char* source)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!source || !GetFileAttributesExA(source, GetFileExInfoStandard, &data))
        return false;
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeLow || data.nFileSizeHigh);
}

} // namespace

UINT CALLBACK CInfFile::_InstallCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2)
{
    if (!context)
        return FILEOP_ABORT;
    // An exception must not unwind through SetupAPI's frames: the queue stops instead.
    CInfFile* inf = static_cast<CInfFile*>(context);
    UINT answer = FILEOP_ABORT;
    const DWORD error = VnRunGuarded(inf->m_log, "The file queue's callback", [&] {
        answer = inf->_OnQueueNotification(notification, param1, param2);
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
    if (error != ERROR_SUCCESS)
        SetLastError(error);
    return answer;
}

UINT CInfFile::_OnQueueNotification(UINT notification, UINT_PTR param1, UINT_PTR param2)
{
    // The queue's copying pauses while the engine looks at each file.
    CVnStepScope own(VnStep::Other);
    m_log.Detail("In CInfFile::_InstallCallback(). Notification Code: %u", notification);
    std::optional<UINT> answer;
    switch (notification) {
    case SPFILENOTIFY_STARTQUEUE:
        m_log.Detail("..Notification is SPFILENOTIFY_STARTQUEUE");
        g_fileProgress = m_progress.position;
        _OnQueueStart();
        break;
    case SPFILENOTIFY_ENDQUEUE:
        m_log.Detail("..Notification is SPFILENOTIFY_ENDQUEUE");
        _OnQueueEnd();
        break;
    case SPFILENOTIFY_STARTSUBQUEUE:
        _OnStartSubQueue(static_cast<UINT>(param1), param2);
        break;
    case SPFILENOTIFY_ENDSUBQUEUE:
        m_log.Detail("..Notification is SPFILENOTIFY_ENDSUBQUEUE");
        _OnSubQueueEnd();
        break;
    case SPFILENOTIFY_STARTDELETE:
    case SPFILENOTIFY_STARTRENAME:
        answer = _OnStartDeleteOrRename(FilePaths(param1));
        break;
    case SPFILENOTIFY_STARTCOPY:
        answer = _OnStartCopy(FilePaths(param1));
        break;
    case SPFILENOTIFY_NEEDMEDIA:
        answer = _OnNeedMediaNotification(reinterpret_cast<const SOURCE_MEDIA_A*>(param1));
        break;
    case SPFILENOTIFY_FILEOPDELAYED:
        answer = _OnFileOpDelayedNotification(FilePaths(param1));
        break;
    default:
        break;
    }
    return answer ? *answer : _DefaultQueueAnswer(notification, param1, param2);
}

UINT CInfFile::_DefaultQueueAnswer(UINT notification, UINT_PTR param1, UINT_PTR param2)
{
    m_log.Detail("CInfFile::_InstallCallback() returning..");
    return m_setupApi->DefaultQueueCallback(m_queueContext, notification, param1, param2);
}

void CInfFile::_AdvanceFileProgress()
{
    // File-level progress never passes the end of the running command's share.
    unsigned limit = m_progress.position + m_progress.increment;
    g_fileProgress = std::min(g_fileProgress + g_fileIncrement, limit);
    if (g_fileIncrement != 0)
        ReportProgress(g_fileProgress);
}

void CInfFile::_OnStartSubQueue(UINT operation, UINT_PTR fileCount)
{
    m_log.Detail("..Notification is SPFILENOTIFY_STARTSUBQUEUE");
    m_subQueueOperation = operation;
    if (operation != FILEOP_COPY && operation != FILEOP_DELETE)
        return;
    m_log.Detail("..File operation is a copy or delete with the operation being performed on %u files",
                 static_cast<unsigned>(fileCount));
    DWORD count = fileCount ? static_cast<DWORD>(fileCount) : 1;
    _OnSubQueueStart(operation == FILEOP_COPY, count);
    g_fileIncrement = m_progress.increment / count;
    m_log.Detail("..Each operation will advance the progress by %u", g_fileIncrement);
}

std::optional<UINT> CInfFile::_OnStartDeleteOrRename(const FILEPATHS_A* paths)
{
    m_log.Detail("..Notification is either SPFILENOTIFY_STARTDELETE or SPFILENOTIFY_STARTRENAME");
    if (!paths) {
        m_log.Error(
            "The FILEPATHS object is 0 (Notification: SPFILENOTIFY_STARTDELETE or SPFILENOTIFY_STARTRENAME)");
        return FILEOP_ABORT;
    }
    m_log.Detail("..File being processed: %s", Text(paths->Target));
    m_log.Detail("..Trying to unregister %s if required", Text(paths->Target));
    // A rename's target is a name the queue places; a deleted one is simply looked up again.
    if (paths->Target)
        m_targetFolders.Placing(paths->Target);
    _AdvanceFileProgress();
    if (DWORD error = _InstallOcx(paths->Target, FALSE, FALSE); error != ERROR_SUCCESS) {
        m_log.Error("There was an error trying to register %s. Error: %d", Text(paths->Target),
                    static_cast<int>(error));
        SetResult(VNINF_REGISTRATION_FAILED);
        return FILEOP_SKIP;
    }
    return std::nullopt;
}

std::optional<UINT> CInfFile::_OnStartCopy(const FILEPATHS_A* paths)
{
    m_log.Detail("..Notification is SPFILENOTIFY_STARTCOPY");
    if (!paths) {
        m_log.Error("The FILEPATHS object is 0 (Notification: SPFILENOTIFY_STARTCOPY)");
        return FILEOP_ABORT;
    }
    _AdvanceFileProgress();
    m_copiedFiles.emplace_back(Text(paths->Target));
    // Under Wine a missing name costs a read of its whole folder: what the journal found is used again.
    const bool targetThere = _PrepareTarget(m_copiedFiles.back()) != INVALID_FILE_ATTRIBUTES;
    if (!targetThere)
        _MakeQueueTargetFolder(m_copiedFiles.back());
    _OnCopyStart();
    if (_ChecksCopies()) {
        if (!IsUsableSource(paths->Source)) {
            m_log.Warning("Skipping file copy of '%s' to '%s'", Text(paths->Source), Text(paths->Target));
            return FILEOP_SKIP;
        }
        if (targetThere && !VnDeleteFile(paths->Target) && GetLastError() != ERROR_FILE_NOT_FOUND)
            m_log.Warning("Failed to delete the existing file: '%s'. Error: '%ld", paths->Target,
                          static_cast<long>(GetLastError()));
    }
    m_log.Detail("..File being processed: %s", Text(paths->Target));
    return std::nullopt;
}

// The queue makes a missing folder with the list it inherits (under ProgramData, "Users may create"):
// the engine makes it first, with its own. A file in the way stays; the queue's copy then fails.
void CInfFile::_MakeQueueTargetFolder(const std::string& target)
{
    const std::string folder(VnPath::Parent(target));
    if (folder.empty() || VnPath::IsDirectory(folder) || !VnFileOnFolderPath(folder).empty())
        return;
    const DWORD error = VnWide::CreateDirectoryPath(folder.c_str());
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS)
        m_log.Warning("..The folder %s cannot be made (Error: %d)", folder.c_str(), static_cast<int>(error));
}

std::optional<UINT> CInfFile::_OnNeedMediaNotification(const SOURCE_MEDIA_A* media)
{
    m_log.Detail("..Notification is SPFILENOTIFY_NEEDMEDIA");
    bool hasFile = media && media->SourceFile && *media->SourceFile;
    std::string source =
        media ? VnPath::Join(Text(media->SourcePath), Text(media->SourceFile)) : std::string();
    UINT told = _OnNeedMedia(source.c_str());
    if (!_ChecksCopies()) {
        // No one can insert a disk during an unattended setup: a source missing from the working
        // folder would be asked for again and again.
        if (hasFile && !IsExistingFile(source.c_str())) {
            m_log.Error("..Source file %s of the copy queue does not exist", source.c_str());
            return FILEOP_ABORT;
        }
        return std::nullopt;
    }
    if (!hasFile) {
        m_log.Warning("Ignoring Need media notification.");
        return FILEOP_SKIP;
    }
    return told;
}

// SetupAPI queued the restart entry itself, before the engine could judge it. One the engine would not
// have queued (VnCheckRestartEntry: the system carries it out as SYSTEM, by path, at the next boot) is
// taken back out of the queue, and the line fails.
bool CInfFile::_WithdrawUnsafeDelayedEntry(const char* target)
{
    const std::optional<std::wstring> wide = VnTryToWide(target, CP_ACP);
    std::wstring level;
    std::string reason;
    const DWORD refused = wide ? VnCheckRestartEntry(wide->c_str(), &level, &reason) : ERROR_INVALID_NAME;
    if (refused == ERROR_SUCCESS)
        return false;
    const DWORD withdrawn = wide ? VnWithdrawRestartOperation(*wide) : ERROR_INVALID_NAME;
    m_log.Error("..The restart entry SetupAPI queued for %s is not kept: %s%s%s (%lu). Taken back out of the "
                "queue: %lu",
                target, VnFromWide(level, CP_ACP).c_str(), reason.empty() ? "" : ": ", reason.c_str(),
                refused, withdrawn);
    SetResult(VNINF_FAILURE);
    return true;
}

std::optional<UINT> CInfFile::_OnFileOpDelayedNotification(const FILEPATHS_A* paths)
{
    m_log.Detail("..Notification is SPFILENOTIFY_FILEOPDELAYED");
    if (!paths) {
        m_log.Error("The FILEPATHS object is 0 (Notification: SPFILENOTIFY_FILEOPDELAYED)");
        return FILEOP_ABORT;
    }
    bool isCopy = m_subQueueOperation == FILEOP_COPY;
    // The queue left a file of its own naming in the target's folder.
    if (paths->Target)
        m_targetFolders.Forget(paths->Target);
    if (paths->Target && _WithdrawUnsafeDelayedEntry(paths->Target))
        return FILEOP_ABORT;
    m_log.Detail("..File being processed: %s", Text(paths->Target));
    m_log.Detail("..Trying to (un)register %s if required", Text(paths->Target));
    m_log.Error("REBOOT REQUIRED: triggered by delayed copy of file %s", Text(paths->Target));
    SetResult(VNINF_REBOOT_REQUIRED);
    _OnFileOpDelayed(isCopy);
    if (DWORD error = _InstallOcx(paths->Target, isCopy, TRUE); error != ERROR_SUCCESS) {
        m_log.Error("There was an error trying to (un)register %s. Error: %d", Text(paths->Target),
                    static_cast<int>(error));
        SetResult(VNINF_REGISTRATION_FAILED);
        return isCopy ? FILEOP_ABORT : FILEOP_SKIP;
    }
    return std::nullopt;
}
