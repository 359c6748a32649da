#pragma once
// Shared by the exe, progress and shared-package suites: a script object on a script written into a
// private folder, the fixture files copied next to it, and the test PKI's roots on the machine.
#include "app/VnInstModule.h"
#include "inf/InfFile.h"
#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "support/ScriptFile.h"
#include "support/ScriptFolderTest.h"
#include "support/TempFolder.h"
#include "support/TestRoots.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

class ScriptObject : public CInfFile
{
public:
    using CInfFile::_BrowseSection;
    using CInfFile::_CallCustomDLLFn;
    using CInfFile::_CreateProcessAndWait;
    using CInfFile::_ExecuteMain;
    using CInfFile::_RunExecutable;
    using CInfFile::m_progress;
    using CInfFile::m_progressCallback;
    using CInfFile::m_progressDll;
    using CInfFile::m_rebootCallback;
    using CInfFile::m_tempBase;

    DWORD Walk(const char* section, LineHandler handler, ULONG_PTR context)
    {
        return _BrowseSection(section, handler, context);
    }
    DWORD WalkMain(const char* section, DWORD installType)
    {
        return _BrowseSection(section, &ScriptObject::_ExecuteMain, installType);
    }
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileThere(const std::string& path)
{
    return VnTest::Exists(path);
}

using VnTest::FixturePath;

using VnTest::InstallTestRoots;

class ScriptTest : public VnTest::ScriptFolderTest
{
protected:
    ScriptTest() : ScriptFolderTest("vnexe", false) {}
    void SetUp() override
    {
        VnModule().RunMode = RUNMODE_INSTALL;
        VnModule().VerifySignatures = FALSE;
        VnTest::ScriptFolderTest::SetUp();
    }
    void TearDown() override
    {
        m_inf = CVnPtr<ScriptObject>();
        VnModule().VerifySignatures = TRUE;
        VnTest::ScriptFolderTest::TearDown();
    }

    // Copies a build fixture into the test's folder under the given name; returns its path.
    std::string Stage(const std::string& fixture, const std::string& name) const
    {
        std::string target = Path(name);
        EXPECT_TRUE(CopyFileA(FixturePath(fixture).c_str(), target.c_str(), FALSE)) << fixture;
        return target;
    }

    // Writes the script and opens an object on it (in place unless copied into a private working
    // folder under "pf", install type as given).
    ScriptObject& Open(const std::string& text, DWORD installType = VN_INSTALL,
                       const char* appId = "{TEST-APP}", BOOL copyToTemp = FALSE)
    {
        std::string script = VnTest::WriteTextFile(Path("setup.inf"), VnTest::WithVersionHeader(text));
        m_inf = CVnPtr<ScriptObject>(new ScriptObject());
        m_inf->m_tempBase = Path("pf");
        EXPECT_TRUE(
            VnTest::InitScript(*m_inf.Get(), script, installType, appId, copyToTemp, m_cleanup.Get()));
        return *m_inf.Get();
    }

    // The text of a file a module wrote beside the copy the gate made of it in the working folder.
    static std::string BesideTheCopy(const CInfFile& inf, const std::string& name)
    {
        WIN32_FIND_DATAA found{};
        const std::string folder = inf.GetWorkingFolder();
        CFindHandle search(FindFirstFileA((folder + "\\vnmodule*").c_str(), &found));
        return search ? ReadText(folder + "\\" + found.cFileName + "\\" + name) : std::string();
    }

    CVnPtr<ScriptObject> m_inf;
};
