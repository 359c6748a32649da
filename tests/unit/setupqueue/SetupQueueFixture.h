#pragma once
#include "inf/InfFile.h"
#include "support/ScriptFolderTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// SetupAPI with the default queue callback replaced: records what reached it and answers FILEOP_DOIT.
// Optionally fails the section install with a chosen last error.
class RecordingSetupApi : public CVnSetupAPI
{
public:
    UINT DefaultQueueCallback(PVOID, UINT notification, UINT_PTR, UINT_PTR) override
    {
        defaulted.push_back(notification);
        return FILEOP_DOIT;
    }
    BOOL InstallFromInfSection(HWND owner, HINF inf, PCSTR section, UINT flags, HKEY root, PCSTR sourceRoot,
                               UINT copyFlags, PSP_FILE_CALLBACK_A callback, PVOID context) override
    {
        if (!failInstall)
            return CVnSetupAPI::InstallFromInfSection(owner, inf, section, flags, root, sourceRoot, copyFlags,
                                                      callback, context);
        SetLastError(installError);
        return FALSE;
    }

    std::vector<UINT> defaulted;
    bool failInstall = false;
    DWORD installError = ERROR_SUCCESS;
};

// A script object whose queue and registration internals the tests reach. It can play the
// factory-install object, which checks its copies.
class SetupInf : public CInfFile
{
public:
    using CInfFile::_BrowseSection;
    using CInfFile::_InstallOcx;
    using CInfFile::_OnQueueNotification;
    using CInfFile::_TakeBackFailedRun;
    using CInfFile::m_copiedFiles;
    using CInfFile::m_hInf;
    using CInfFile::m_ocxList;
    using CInfFile::m_progress;
    using CInfFile::m_queueContext;
    using CInfFile::m_setupApi;

    void ReportProgress(DWORD percent) override { reported.push_back(percent); }
    bool _ChecksCopies() override { return checksCopies; }
    UINT _OnNeedMedia(const char* path) override
    {
        needMedia.emplace_back(path);
        return needMediaAnswer;
    }
    DWORD ReadOcxSection(const char* section)
    {
        return _BrowseSection(section, static_cast<LineHandler>(&CInfFile::_ReadActiveXComponent), 0);
    }
    // Replaces SetupAPI by a recording one that still opens and reads the script for real.
    RecordingSetupApi* UseRecordingSetupApi();

    std::vector<DWORD> reported;
    std::vector<std::string> needMedia;
    bool checksCopies = false;
    UINT needMediaAnswer = FILEOP_DOIT;
};

class SetupQueueTest : public VnTest::ScriptFolderTest
{
protected:
    SetupQueueTest() : ScriptFolderTest("sq", false) {}
    void SetUp() override;
    void TearDown() override;
    std::string WriteFile(const std::string& relative, const std::string& text) const;
    // Copies a fixture of the build into the test folder under the given name.
    std::string CopyFixture(const char* fixture, const std::string& name) const;
    CVnPtr<SetupInf> Open(const std::string& script, DWORD installType = VN_INSTALL);
    // The entries of every section of the cleanup list, as "section|item=value", section names
    // cut after the application id.
    std::vector<std::string> CleanupEntries() const;

private:
    bool m_longPath = false;
    BOOL m_verifySignatures = TRUE;
};

// The system folder's regsvr32.exe, as registrations at the restart name it.
std::string SystemRegsvr32();

// The calls a registration fixture recorded ("R" register, "U" unregister, in order), or the
// argument the EXE fixture got; empty when none.
std::string RecordedCalls(const std::string& moduleName);
void SetRecordedExitCode(DWORD exitCode);
