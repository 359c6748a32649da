#pragma once
#include "inf/InfFile.h"
#include "support/ScriptFolderTest.h"

#include <gtest/gtest.h>

#include <string>

// A script object whose flow steps, configuration and caches the tests reach.
class FlowInf : public CInfFile
{
public:
    using CInfFile::_ProcessUpdateDirIds;
    using CInfFile::_ProcessUpdateEnvVars;
    using CInfFile::_ProcessUserConfiguration;
    using CInfFile::_ReplaceVars;
    using CInfFile::_SetInternalDirIDs;
    using CInfFile::m_config;
    using CInfFile::m_is64BitWindows;
    using CInfFile::m_isAdministrator;
    using CInfFile::m_substitutedDirIds;
    using CInfFile::m_targetDirIds;
    using CInfFile::m_tempBase;
    using CInfFile::m_variables;
    using CInfFile::m_writtenDirIds;
    using CInfFile::PreInstall;

    // The value _ReplaceVars gives through its two-call protocol.
    std::string Replace(const char* text);
};

// A private folder per test, the scripts written into it, and the cleanup list objects need.
class FlowTest : public VnTest::ScriptFolderTest
{
protected:
    FlowTest() : ScriptFolderTest("flow", true) {}

    std::string WriteScript(const std::string& name, const std::string& text) const;
    // Opened in place, or copied to a private folder under Path("pf") when copyToTemp.
    CVnPtr<FlowInf> Open(const std::string& path, DWORD installType = VN_INSTALL, BOOL copyToTemp = FALSE,
                         const char* appId = "{FLOW-APP}");
    // The value of an entry of the run's cleanup list.
    std::string CleanupEntry(const std::string& section, const std::string& item) const;
};

// Collects what the code under test writes to the standard error handle.
class StdErrorCapture
{
public:
    explicit StdErrorCapture(const std::string& file);
    ~StdErrorCapture();
    std::string Text();

private:
    std::string m_file;
    HANDLE m_saved;
    CHandle m_capture;
};

// Sets or removes an environment variable for one test and puts the old state back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld;
};
