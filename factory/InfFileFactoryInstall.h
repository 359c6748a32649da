#pragma once
#include "inf/InfFile.h"

#include <windows.h>

// The script object of a factory installation: a CInfFile that reports no progress and counts the
// copies of each "setup" sub-queue, creating a missing source file empty on its first need for media
// so that the queue skips it instead of stopping.
class CInfFileFactoryInstall : public CInfFile
{
public:
    DWORD PreInstall() override;
    void ReportProgress(DWORD percent) override;

    bool _ChecksCopies() override { return true; }
    void _OnSubQueueStart(bool isCopy, DWORD fileCount) override;
    void _OnSubQueueEnd() override;
    void _OnFileOpDelayed(bool isCopy) override;
    void _OnCopyStart() override { ++m_copied; }
    UINT _OnNeedMedia(const char* sourcePath) override;

protected:
    VnSubInfCreator _SubInfCreator() const override;
    VnScriptMode _ScriptModeOf(DWORD) const override { return VnScriptMode::FactoryInstallation; }

private:
    DWORD m_needMedia = 0;
    DWORD m_expected = 0;
    DWORD m_copied = 0;
};
