// The "extractcab" command on a real script object: where the cabinet is found, the signature gate on
// the path that is opened, advpack first with the FDI extractor behind it, and the cabinet's deletion.
#include "unit/exe/ScriptFixture.h"

#include "inf/ModuleGate.h"
#include "support/CheckRace.h"
#include "support/UserWritableFolder.h"

#include <optional>
#include <vector>

namespace {

// advpack's ExtractFiles recorded; it answers as told, or really extracts, and then cuts a member
// short when told to, as Wine's does on a full disk while it answers S_OK.
class RecordingAdvpack : public CVnSetupAPI
{
public:
    HRESULT ExtractFiles(LPCSTR cabinet, LPCSTR folder, DWORD flags, LPCSTR files) override
    {
        calls.emplace_back(cabinet);
        if (answer)
            return *answer;
        HRESULT result = CVnSetupAPI::ExtractFiles(cabinet, folder, flags, files);
        if (cutShort)
            std::ofstream(std::string(folder) + "\\" + *cutShort, std::ios::binary | std::ios::trunc);
        return result;
    }

    std::vector<std::string> calls;
    std::optional<HRESULT> answer;
    std::optional<std::string> cutShort;
};

class CabScript : public ScriptObject
{
public:
    using CInfFile::m_setupApi;
};

class ExtractCabTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(CreateDirectoryA(Path("kit").c_str(), nullptr));
        VnModule().DeleteSetupFiles = FALSE;
    }
    void TearDown() override
    {
        m_script = CVnPtr<CabScript>();
        VnModule().Setup = CVnPtr<CSetup>();
        VnModule().DeleteSetupFiles = TRUE;
        ScriptTest::TearDown();
    }

    // The script in kit\, run from a private working copy as the engine runs a main script.
    CabScript& OpenCopy(const std::string& cabinetLines)
    {
        std::string script = Path("kit\\setup.inf");
        std::ofstream(script, std::ios::binary) << "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Cabs]\r\n"
                                                << cabinetLines << "\r\n";
        // The setup driver knows the main script, as in a run.
        VnModule().CreateSetup();
        VnModule().Setup->SetWorkFile(script.c_str());
        m_script = CVnPtr<CabScript>(new CabScript());
        m_script->m_tempBase = Path("pf");
        EXPECT_TRUE(m_script->_Init(script.c_str(), VN_INSTALL, "{TEST-APP}", TRUE, m_cleanup.Get(), 0, 100,
                                    FALSE, 0, nullptr, nullptr));
        auto* api = new RecordingAdvpack();
        api->Init();
        m_script->m_setupApi.reset(api);
        m_advpack = api;
        return *m_script.Get();
    }
    std::string Working(const std::string& name) const { return m_script->GetWorkingFolder() + "\\" + name; }
    DWORD Extract() { return m_script->_ExtractCABS("Cabs", VN_INSTALL); }

    CVnPtr<CabScript> m_script;
    RecordingAdvpack* m_advpack = nullptr;
};

TEST_F(ExtractCabTest, TheWorkingFolderComesBeforeTheMainScriptsFolder)
{
    OpenCopy("payload.cab");
    Stage("cabinets\\payload.cab", "kit\\payload.cab");
    // A file of the same name in the working folder that is no cabinet: it is the one taken.
    std::ofstream(Working("payload.cab"), std::ios::binary) << "not a cabinet";
    EXPECT_NE(Extract(), 0u);
    ASSERT_EQ(m_advpack->calls.size(), 0u) << "a damaged table never reaches advpack";
    EXPECT_FALSE(FileThere(Working("readme.txt")));

    DeleteFileA(Working("payload.cab").c_str());
    EXPECT_EQ(Extract(), 0u);
    EXPECT_EQ(m_advpack->calls, (std::vector<std::string>{Path("kit\\payload.cab")}));
    EXPECT_FALSE(ReadText(Working("readme.txt")).empty());
    EXPECT_TRUE(FileThere(Working("sub\\deep\\data.bin")));
    EXPECT_TRUE(FileThere(Path("kit\\payload.cab"))) << "kept: setup files are not deleted in this run";
}

TEST_F(ExtractCabTest, AMissingCabinetFailsTheLineBeforeAnythingIsOpened)
{
    OpenCopy("absent.cab");
    EXPECT_EQ(Extract(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(m_advpack->calls.empty());
}

TEST_F(ExtractCabTest, FdiTakesOverWhenAdvpackFails)
{
    OpenCopy("payload.cab");
    Stage("cabinets\\payload.cab", "kit\\payload.cab");
    m_advpack->answer = E_FAIL;
    EXPECT_EQ(Extract(), 0u);
    EXPECT_EQ(m_advpack->calls.size(), 1u);
    EXPECT_TRUE(FileThere(Working("readme.txt")));
    EXPECT_TRUE(FileThere(Working("sub\\deep\\data.bin")));
}

TEST_F(ExtractCabTest, FdiTakesOverWhenAdvpackLeavesAMemberShort)
{
    OpenCopy("payload.cab");
    Stage("cabinets\\payload.cab", "kit\\payload.cab");
    m_advpack->cutShort = "sub\\deep\\data.bin";
    EXPECT_EQ(Extract(), 0u);
    EXPECT_EQ(m_advpack->calls.size(), 1u);
    EXPECT_FALSE(ReadText(Working("sub\\deep\\data.bin")).empty());
}

TEST_F(ExtractCabTest, AnEscapingMemberNameFailsTheLineBeforeAdvpackSeesIt)
{
    OpenCopy("dotdot.cab");
    Stage("cabinets\\dotdot.cab", "kit\\dotdot.cab");
    EXPECT_EQ(Extract(), static_cast<DWORD>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(m_advpack->calls.empty());
    // advpack would have written the member into the parent of the working folder.
    EXPECT_FALSE(FileThere(Path("pf\\e.txt")));
    EXPECT_FALSE(FileThere(Working("e.txt")));
}

TEST_F(ExtractCabTest, TheSignatureGateDecidesAndOnlyAnUnpackedCabinetIsDeleted)
{
    InstallTestRoots();
    VnModule().VerifySignatures = TRUE;
    VnModule().DeleteSetupFiles = TRUE;
    OpenCopy("unsigned.cab\r\nsigned.cab");
    Stage("cabinets\\payload.cab", "kit\\unsigned.cab");
    Stage("cabinets\\signed_payload.cab", "kit\\signed.cab");

    // The first line is refused: the walk stops there, and the refused cabinet stays.
    EXPECT_EQ(Extract(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(m_advpack->calls.empty());
    EXPECT_TRUE(FileThere(Path("kit\\unsigned.cab")));

    DeleteFileA(Path("kit\\unsigned.cab").c_str());
    Stage("cabinets\\signed_payload.cab", "kit\\unsigned.cab");
    EXPECT_EQ(Extract(), 0u);
    EXPECT_TRUE(FileThere(Working("readme.txt")));
    EXPECT_FALSE(FileThere(Path("kit\\unsigned.cab")));
    EXPECT_FALSE(FileThere(Path("kit\\signed.cab")));
}

// Held from the check until it is unpacked: the table scan and the engine's own extractor read through
// the held handle, and advpack, which opens the name, finds the same file, since nobody can write,
// rename or delete it meanwhile. Only Windows also refuses to rename a folder above it.
TEST_F(ExtractCabTest, TheCheckedCabinetIsHeldUntilItIsUnpacked)
{
    ScriptModuleCheck previous = SetScriptModuleCheck(VnTest::RacingCheck);
    VnModule().VerifySignatures = TRUE;
    for (std::optional<HRESULT> advpack : {std::optional<HRESULT>(), std::optional<HRESULT>(E_FAIL)}) {
        SCOPED_TRACE(advpack ? "engine's extractor" : "advpack");
        VnTest::ForgetRace();
        OpenCopy("payload.cab");
        m_advpack->answer = advpack;
        Stage("cabinets\\payload.cab", "kit\\payload.cab");
        EXPECT_EQ(Extract(), 0u);
        const VnTest::CheckRace& race = VnTest::LastRace();
        EXPECT_EQ(race.checks, 1);
        VnTest::ExpectTheFileWasHeld(race);
        EXPECT_TRUE(FileThere(Working("sub\\deep\\data.bin")));
        DeleteFileA(Working("readme.txt").c_str());
    }
    SetScriptModuleCheck(previous);
}

// advpack opens the cabinet's name again. Where standard users can write the cabinet's folder, the
// cabinet is read through its held handle alone, by the engine's own extractor.
TEST_F(ExtractCabTest, ACabinetWhereUsersCanWriteIsReadThroughItsHandleOnly)
{
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "users may write" : "administrators only");
        // The script was read before users could write its folder: a script there is not run at all.
        OpenCopy("payload.cab");
        std::optional<VnTest::CUserWritableFolder> users;
        if (writable)
            users.emplace(Path("kit"));
        Stage("cabinets\\payload.cab", "kit\\payload.cab");
        EXPECT_EQ(Extract(), 0u);
        EXPECT_EQ(m_advpack->calls.size(), writable ? 0u : 1u);
        EXPECT_TRUE(FileThere(Working("sub\\deep\\data.bin")));
    }
}

// A line may name any file, by full path too: one that does not unpack stays where it is.
TEST_F(ExtractCabTest, AFileThatDoesNotUnpackIsNeverDeleted)
{
    VnModule().DeleteSetupFiles = TRUE;
    ASSERT_TRUE(CreateDirectoryA(Path("system").c_str(), nullptr));
    const std::string library = Path("system\\library.dll");
    std::ofstream(library, std::ios::binary) << "MZ not a cabinet";
    Stage("cabinets\\dotdot.cab", "kit\\dotdot.cab");
    for (const std::string& line : {library, std::string("dotdot.cab")}) {
        OpenCopy(line);
        EXPECT_EQ(Extract(), static_cast<DWORD>(ERROR_INSTALL_FAILURE)) << line;
    }
    EXPECT_EQ(ReadText(library), "MZ not a cabinet");
    EXPECT_TRUE(FileThere(Path("kit\\dotdot.cab")));
}

} // namespace
