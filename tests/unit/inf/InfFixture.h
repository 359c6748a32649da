#pragma once
#include "inf/InfFile.h"
#include "support/ScriptFolderTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A script object whose protected operations and seams the tests reach, and whose handlers record
// what they were given.
class TestInf : public CInfFile
{
public:
    using CInfFile::_BrowseSection;
    using CInfFile::_ExecuteMain;
    using CInfFile::_GetStringField;
    using CInfFile::_MoveFileEx;
    using CInfFile::m_appId;
    using CInfFile::m_config;
    using CInfFile::m_isAdministrator;
    using CInfFile::m_mainCommands;
    using CInfFile::m_osFacts;
    using CInfFile::m_progress;
    using CInfFile::m_setupApi;
    using CInfFile::m_tempBase;

    struct Call
    {
        std::string key;
        std::string value;
        ULONG_PTR context;
        bool operator==(const Call&) const = default;
    };

    // Line handler: records the line, moves its context to moveLineTo when that is set, and fails
    // with failWith on the line whose key is failKey.
    DWORD Record(const char* key, const char* value, ULONG_PTR context, INFCONTEXT* line)
    {
        calls.push_back({key ? key : "<null>", value ? value : "<null>", context});
        if (moveLineTo >= 0)
            line->Line = static_cast<DWORD>(moveLineTo);
        return failKey == (key ? key : "") ? failWith : ERROR_SUCCESS;
    }
    DWORD _VerCopy(const char* section, DWORD installType) override
    {
        calls.push_back({section, "vercopy", installType});
        return commandResult;
    }
    DWORD _ProcessRegLink(const char* section, DWORD installType) override
    {
        calls.push_back({section, "reglink", installType});
        return commandResult;
    }
    // The factory preparation's own "rencopy", recording its line.
    DWORD OwnRenCopy(const char* section, DWORD installType)
    {
        calls.push_back({section, "own rencopy", installType});
        return commandResult;
    }
    VnScriptMode _ScriptModeOf(DWORD installType) const override
    {
        return mode ? *mode : CInfFile::_ScriptModeOf(installType);
    }
    VnCommandHandler _OwnHandler(VnCommand command) const override
    {
        return command == VnCommand::RenCopy ? static_cast<VnCommandHandler>(&TestInf::OwnRenCopy) : nullptr;
    }
    // Walks the section, each line's value read as a command.
    DWORD WalkMain(const char* section, DWORD installType)
    {
        return _BrowseSection(section, static_cast<LineHandler>(&TestInf::_ExecuteMain), installType);
    }
    DWORD WalkRecording(const char* section, ULONG_PTR context = 0)
    {
        return _BrowseSection(section, static_cast<LineHandler>(&TestInf::Record), context);
    }

    std::vector<Call> calls;
    std::string failKey = "\x01";
    int moveLineTo = -1;
    DWORD failWith = ERROR_SUCCESS;
    DWORD commandResult = ERROR_SUCCESS;
    // The mode the lines run in; by default the install type's.
    std::optional<VnScriptMode> mode;
};

std::ostream& operator<<(std::ostream& out, const TestInf::Call& call);

// A private folder per test, the scripts written into it, and the cleanup list objects need.
class InfTest : public VnTest::ScriptFolderTest
{
protected:
    InfTest() : ScriptFolderTest("inf", true) {}

    // Writes a script (or any text) and returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& text,
                          DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;
    // A new object opened on the script: copied to a private folder under m_root\pf when copyToTemp.
    CVnPtr<TestInf> Open(const std::string& path, DWORD installType = VN_INSTALL, BOOL copyToTemp = FALSE);
    // The same, empty when the object cannot be initialised.
    CVnPtr<TestInf> TryOpen(const std::string& path, DWORD installType = VN_INSTALL, BOOL copyToTemp = FALSE);
    // The folders directly in a folder.
    static std::set<std::string> Folders(const std::string& folder);
};

using VnTest::Exists;
