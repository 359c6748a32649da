#pragma once
#include "inf/InfFile.h"
#include "support/ScriptFolderTest.h"
#include "support/RestartQueue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// A script object whose file-command operations and seams the tests reach.
class CommandInf : public CInfFile
{
public:
    using CInfFile::_BrowseSection;
    using CInfFile::_ExecuteMain;
    using CInfFile::_GetLatestVersionDirectory;
    using CInfFile::_TakeBackFailedRun;
    using CInfFile::m_copiedFiles;
    using CInfFile::m_createFolder;
    using CInfFile::m_moveFileEx;
    using CInfFile::m_ocxList;
    using CInfFile::m_renameThrough;
    using CInfFile::m_sleep;

    BOOL _FindDirectoryId(DWORD id, std::string& folder) override
    {
        auto found = directoryIds.find(id);
        if (found == directoryIds.end())
            return FALSE;
        folder = found->second;
        return TRUE;
    }
    DWORD WalkMain(const char* section, DWORD installType)
    {
        return _BrowseSection(section, static_cast<LineHandler>(&CommandInf::_ExecuteMain), installType);
    }

    std::map<DWORD, std::string> directoryIds;
};

// A private folder per test: the kit folder (script and its files) and room for the targets.
class CommandTest : public VnTest::ScriptFolderTest
{
public:
    using Operation = VnTest::RestartOperation;

protected:
    CommandTest() : ScriptFolderTest("fc", false) {}
    void SetUp() override;

    std::string Kit(const std::string& name) const { return Path("kit\\" + name); }
    std::string WriteFile(const std::string& path, const std::string& text) const;
    std::string ReadText(const std::string& path) const;
    // Copies a fixture module of the build under a name of the kit.
    void KitModule(const std::string& fixture, const std::string& name) const;
    // Writes kit\setup.inf and opens it in place.
    CVnPtr<CommandInf> Open(const std::string& script, DWORD installType = VN_INSTALL);
    // The kind recorded for item in the test's cleanup list; empty when there is none.
    std::string CleanupKind(const std::string& item) const;
    // The restart operations queued for paths under this test's folder, as (source, destination).
    std::vector<Operation> QueuedOperations() const;
};

using VnTest::Exists;
using VnTest::IsFolder;
// The module's fixed file version, "a,b,c,d"; empty when it has none.
std::string VersionOf(const std::string& path);
// Holds a file open without FILE_SHARE_DELETE, as a program using it would.
CHandle HoldOpen(const std::string& path);
