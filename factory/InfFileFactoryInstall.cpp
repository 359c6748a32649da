/*
 * Runs a factory installation through the engine's hooks. The start of each copy sub-queue resets
 * three counters, and each delayed copy and each copy start adds to m_copied. At the end of the
 * sub-queue, copied and expected are compared and a mismatch is logged. Media requests are counted
 * per sub-queue so that only the first one may create a missing source.
 */
#include "factory/InfFileFactoryInstall.h"

#include "factory/InfFileFactory.h"
#include "inf/ops/SubInf.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"

#include <cerrno>
#include <cstdio>

DWORD CInfFileFactoryInstall::PreInstall()
{
    DWORD result = CInfFile::PreInstall();
    if (result != ERROR_SUCCESS)
        m_log.Error("CInfFile::_PreInstall() failed with error: '%lu'.", result);
    return result;
}

void CInfFileFactoryInstall::ReportProgress(DWORD) {}

VnSubInfCreator CInfFileFactoryInstall::_SubInfCreator() const
{
    // Children are opened as sub-scripts (isSubInf TRUE) with the request's own range and
    // callbacks, through VnCreateInfFile so their flags pick the object again. No preparation
    // settings are passed.
    return [](const VnSubInfRequest& request, CInfFile** inf) -> BOOL {
        return VnCreateInfFile(request.path.c_str(), request.installType, request.appId.c_str(),
                               request.copyToTemp, request.cleanup.Get(), request.range.start,
                               request.range.end, TRUE, request.ldFlag, request.progressCallback,
                               request.rebootCallback, inf);
    };
}

void CInfFileFactoryInstall::_OnSubQueueStart(bool isCopy, DWORD fileCount)
{
    // Only copy queues reset the counters; any other queue leaves those of the last copy queue.
    if (!isCopy)
        return;
    m_needMedia = 0;
    m_copied = 0;
    m_expected = fileCount;
}

void CInfFileFactoryInstall::_OnSubQueueEnd()
{
    // Example: with expected 3 and copied 2, both error lines are logged.
    if (m_copied == m_expected)
        return;
    m_log.Error("..The # of files copied: '%u' <> # of files that should have been copied: '%u'",
                static_cast<unsigned>(m_copied), static_cast<unsigned>(m_expected));
    m_log.Error("Check that the first file to be copied in the section exists...");
}

void CInfFileFactoryInstall::_OnFileOpDelayed(bool isCopy)
{
    if (isCopy)
        ++m_copied;
}

UINT CInfFileFactoryInstall::_OnNeedMedia(const char* sourcePath)
{
    std::string path = sourcePath ? sourcePath : "";
    m_log.Detail("Need media notification for file: '%s'", path.c_str());
    // Any later request in the same sub-queue copies a file only if it exists, and otherwise skips
    // it without creating anything.
    if (++m_needMedia > 1) {
        m_log.Error("Not the first needs media message for the subqueue.");
        return VnPath::IsFile(path) ? FILEOP_DOIT : FILEOP_SKIP;
    }
    if (VnPath::IsFile(path))
        return FILEOP_DOIT;
    // Parent folders are made first so the open below can succeed on a fresh path.
    VnWide::CreateDirectoryPath(std::string(VnPath::Parent(path)).c_str());
    // Mode "a" creates a missing file empty without truncating an existing one.
    FILE* file = fopen(path.c_str(), "a");
    if (!file) {
        m_log.Error("Unable to create or open the source file: '%s' due to errno: '%lu'", path.c_str(),
                    static_cast<unsigned long>(errno));
        return FILEOP_SKIP;
    }
    fclose(file);
    return FILEOP_DOIT;
}
