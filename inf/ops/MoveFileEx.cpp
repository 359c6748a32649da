/*
 * Moves a file now, or deletes it when no destination is given, and falls back to
 * MoveFileOnRestart when that fails, recording a restart requirement through SetResult. When
 * registerModule is set the file goes to _InstallOcx, and that registration result is what the
 * method returns; move failures show only in the results set.
 */
#include "inf/InfFile.h"

#include "platform/FilePrimitives.h"
#include "platform/StepClock.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsUsablePath(const char* path)
{
    // Paths of MAX_PATH characters or more are refused, leaving room for the terminator.
    return path && *path && strlen(path) < MAX_PATH;
}

// The restart's rename pass runs as SYSTEM by path: nothing is queued where others could redirect it.
void LogRestartRefusal(const CLogger& log, const std::vector<std::string>& refused)
{
    // Each reason MoveFileOnRestart gave for refusing is logged as its own error.
    for (const std::string& why : refused)
        log.Error("..Nothing is queued for the restart: %s", why.c_str());
}

} // namespace

DWORD CInfFile::_MoveFileEx(const char* source, const char* destination, BOOL registerModule)
{
    m_log.Detail("In CInfFile::_MoveFileEx()");
    CVnStepScope copying(VnStep::Copying);
    // A null or empty destination turns the move into a deletion of the source.
    bool hasDestination = destination && *destination;
    // A path the file functions cannot reach would otherwise pass for a restart requirement.
    if (!IsUsablePath(source) || (hasDestination && !IsUsablePath(destination))) {
        m_log.Error("Parameters to CInfFile::_MoveFileEx() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to move file %s to %s", source, hasDestination ? destination : "");
    DWORD registration = ERROR_SUCCESS;
    if (hasDestination && IsExistingFile(destination) && !VnDeleteFile(destination)) {
        // Kept before logging and the restart queue can change the last error; the REBOOT REQUIRED
        // line reports this one.
        DWORD error = GetLastError();
        m_log.Warning("..Win32 DeleteFile fails (Error: %d). Try DH option", static_cast<int>(error));
        std::vector<std::string> refused;
        if (MoveFileOnRestart(source, destination, TRUE, &refused)) {
            m_log.Detail("..DH MoveFile success");
        } else {
            m_log.Error(
                "..DeleteFile() failed for destination file %s (Error: %d), and then MoveFileEx() failed "
                "when trying to remove original file %s on reboot.",
                destination, static_cast<int>(GetLastError()), source);
            LogRestartRefusal(m_log, refused);
            // Nothing waits for the restart: the file is not replaced.
            SetResult(VNINF_FAILURE);
        }
        m_log.Error(
            "REBOOT REQUIRED: triggered by failure to delete file \"%s\" when trying to replace it (Error: "
            "%d)",
            destination, static_cast<int>(error));
        // Set even when queueing failed and VNINF_FAILURE was just recorded.
        SetResult(VNINF_REBOOT_REQUIRED);
        if (registerModule && (registration = _InstallOcx(destination, TRUE, TRUE)) != ERROR_SUCCESS)
            SetResult(VNINF_REGISTRATION_FAILED);
        m_log.Detail("CInfFile::_MoveFileEx() returns %d", static_cast<int>(registration));
        // Without registerModule this returns ERROR_SUCCESS even when nothing could be queued.
        return registration;
    }

    BOOL done = FALSE;
    if (hasDestination) {
        done = VnMoveFileNow(source, destination, MOVEFILE_COPY_ALLOWED);
    } else {
        // Registration runs on the source while it still exists, before the deletion below.
        if (registerModule && (registration = _InstallOcx(source, FALSE, FALSE)) != ERROR_SUCCESS)
            SetResult(VNINF_REGISTRATION_FAILED);
        done = VnDeleteFile(source);
    }
    if (done) {
        m_log.Detail("..Successfully moved file");
    } else {
        m_log.Warning("..Win32 MoveFile fails (Error: %d). Try DH option", static_cast<int>(GetLastError()));
        std::vector<std::string> refused;
        if (MoveFileOnRestart(source, hasDestination ? destination : nullptr, TRUE, &refused)) {
            m_log.Detail("..DH MoveFile success");
        } else {
            m_log.Error("..MoveFileEx() failed - source: %s, destination: %s (Error: %d)", source,
                        hasDestination ? destination : "", static_cast<int>(GetLastError()));
            LogRestartRefusal(m_log, refused);
            SetResult(VNINF_FAILURE);
        }
        m_log.Error("REBOOT REQUIRED: triggered by trying to move file - source: %s, destination: %s", source,
                    hasDestination ? destination : "");
        SetResult(VNINF_REBOOT_REQUIRED);
    }
    // The last argument is TRUE when the move was only queued, so the destination is not yet in
    // place.
    if (hasDestination && registerModule &&
        (registration = _InstallOcx(destination, TRUE, done ? FALSE : TRUE)) != ERROR_SUCCESS)
        SetResult(VNINF_REGISTRATION_FAILED);
    m_log.Detail("CInfFile::_MoveFileEx() returns %d", static_cast<int>(registration));
    return registration;
}
