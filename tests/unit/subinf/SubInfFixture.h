#pragma once
#include "inf/InfFile.h"
#include "inf/ops/SubInf.h"
#include "support/ScriptFolderTest.h"
#include "support/ScriptFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

// A script object whose sub-INF commands, progress and asynchronous children the tests reach.
class SubInfScript : public CInfFile
{
public:
    using CInfFile::_ProcessInfs;
    using CInfFile::_ProcessInfsAsync;
    using CInfFile::_ProcessInfsUpdated;
    using CInfFile::m_asyncJobs;
    using CInfFile::m_asyncThreads;
    using CInfFile::m_asyncWaitMs;
    using CInfFile::m_progress;
    using CInfFile::m_progressCallback;
    using CInfFile::m_tempBase;

    // Runs one sub-INF command on the section, as the main section would.
    DWORD Command(VnSubInfForm form, const char* section, DWORD installType);
};

// What a child script does when it runs. Every kind marks that it ran by setting the environment
// variable VNSUB_<tag>.
enum class ChildKind
{
    Succeeds,     // one command that does nothing
    NeedsRestart, // ForceReboot: result 1
    Fails,        // a bad directory ID: result 3
    NewerThere,   // the installed version is newer: result 15
};

class SubInfTest : public VnTest::ScriptFolderTest
{
protected:
    SubInfTest() : ScriptFolderTest("subinf", true) {}
    void SetUp() override;

    // Writes a script (the [Version] header is added) under the test's folder; returns its path.
    std::string WriteScript(const std::string& relative, const std::string& body) const;
    std::string WriteChild(const std::string& relative, ChildKind kind, const std::string& tag) const;
    // Opened in place, or copied to a private folder under Path("pf") when copyToTemp.
    CVnPtr<SubInfScript> Open(const std::string& path, DWORD installType = VN_INSTALL,
                              BOOL copyToTemp = FALSE);

    // True when a child with this tag ran.
    static bool Ran(const std::string& tag);
};
