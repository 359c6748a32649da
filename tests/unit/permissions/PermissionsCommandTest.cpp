/*
 * Tests the script engine's permissions section against a SecurityStore fake rather than the file
 * system's own descriptors. Each test gets a private temporary tree whose four objects are seeded
 * with one SDDL descriptor. It writes a setup.inf holding a [perm] section and opens it through
 * PermissionsInf, which points the engine's security calls at the store. It then runs
 * _ProcessPermissions and checks the return code, the failed line, the resulting ACE texts and the
 * per-path write counts. Open needs the cleanup object made in SetUp, and the function table is
 * swapped only after _Init.
 */
#include "SecurityStore.h"

#include "cleanup/CleanUp.h"
#include "inf/InfFile.h"
#include "log/LogSettings.h"

#include <gmock/gmock.h>

#include <fstream>

using ::testing::UnorderedElementsAre;

namespace {

// Expected texts in the form SecurityStore::Aces returns, matched in any order; kSystemFull is the
// entry every object keeps from the descriptor seeded in SetUp.
const char* const kSystemFull = "A 03 001F01FF S-1-5-18";
const char* const kAdminsAll = "A 03 10000000 S-1-5-32-544";
const char* const kEveryoneReadExecute = "A 03 A0000000 S-1-1-0";
const char* const kEveryoneAll = "A 03 10000000 S-1-1-0";
const char* const kUsersModify = "A 03 001F01FF S-1-5-32-545";

// A script object whose permission writes go to a SecurityStore.
class PermissionsInf : public CInfFile
{
public:
    using CInfFile::m_securityFunctions;
};

} // namespace

// Fixture order matters: the temporary root must exist before cleanup.ini, the tree and the seeded
// descriptors are made in it.
class PermissionsCommand : public TempFolderTest
{
protected:
    void SetUp() override
    {
        // Detail lines too, so that every log line's format runs.
        VnLogSettings::SetFullLogging(true);
        TempFolderTest::SetUp();
        // m_cleanup is handed to _Init in Open, so it must be created before any script is opened.
        ASSERT_TRUE(CreateCleanUp(Path("cleanup.ini").c_str(), m_cleanup.Put()));
        MakeFolder("tree");
        MakeFolder("tree\\sub");
        MakeFile("tree\\sub\\x.txt");
        MakeFile("file.txt");
        // Only these four paths get descriptors; a path under "missing" has no store entry and no
        // file, so the engine cannot read it.
        for (const char* object : {"tree", "tree\\sub", "tree\\sub\\x.txt", "file.txt"})
            m_store.Put(Path(object), "D:(A;OICI;FA;;;SY)");
    }
    // Releases the cleanup object before the base TearDown deletes the folder that holds
    // cleanup.ini.
    void TearDown() override
    {
        m_cleanup = CVnPtr<CCleanUp>();
        TempFolderTest::TearDown();
    }

    // Writes setup.inf with the given sections (lines joined by CRLF) and opens it in place.
    CVnPtr<PermissionsInf> Open(const std::string& sections, DWORD installType = VN_INSTALL)
    {
        std::string path = Path("setup.inf");
        // Binary mode keeps the CRLF endings exactly as joined; the [Version] header comes before
        // the given sections.
        std::ofstream(path, std::ios::binary) << "[Version]\r\nSignature=\"$Windows NT$\"\r\n" << sections;
        CVnPtr<PermissionsInf> inf(new PermissionsInf());
        // EXPECT rather than ASSERT because the helper returns a value; a failed _Init still
        // yields the object to the caller.
        EXPECT_TRUE(inf->_Init(path.c_str(), installType, "{TEST-APP}", FALSE, m_cleanup.Get(), 0, 100, FALSE,
                               0, nullptr, nullptr));
        // Set after _Init, so every later read or write of a descriptor goes to m_store instead of
        // the real system.
        inf->m_securityFunctions = &m_store.Functions();
        return inf;
    }

    // Section lines are counted from zero after the header, which is the numbering GetFailedLine
    // reports in the tests below.
    std::string Section(const std::vector<std::string>& lines) const
    {
        std::string text = "[perm]\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        return text;
    }

    SecurityStore m_store;
    CVnPtr<CCleanUp> m_cleanup;
};

// A bare folder path grants Everyone read and execute down the whole tree, while "=1" on a file
// grants Everyone all; both also add the Administrators entry.
TEST_F(PermissionsCommand, PathAloneAndOneGrantEveryoneTheirAccessBesideAdministrators)
{
    CVnPtr<PermissionsInf> inf = Open(Section({Path("tree"), Path("file.txt") + "=1"}));
    ASSERT_EQ(inf->_ProcessPermissions("perm", VN_INSTALL), 0u);
    for (const char* object : {"tree", "tree\\sub", "tree\\sub\\x.txt"})
        EXPECT_THAT(m_store.Aces(Path(object)),
                    UnorderedElementsAre(kSystemFull, kAdminsAll, kEveryoneReadExecute))
            << object;
    EXPECT_THAT(m_store.Aces(Path("file.txt")), UnorderedElementsAre(kSystemFull, kAdminsAll, kEveryoneAll));
}

// "=2" takes the following parameter lines as one account: authority 5 with RIDs 32,545 and
// ALLOWED 2032127, which is 0x1F01FF, the mask in kUsersModify. The tree ends with only SYSTEM and
// that account, and the walk still reaches the file.txt entry.
TEST_F(PermissionsCommand, AccountFormReadsItsParameterLinesAndTheWalkGoesOnAfterThem)
{
    const std::string script = Section({Path("tree") + "=2", "identifierauthority=5", "SubAuthority=32,545",
                                        "ALLOWED=2032127", Path("file.txt") + "=1"});
    CVnPtr<PermissionsInf> inf = Open(script);
    ASSERT_EQ(inf->_ProcessPermissions("perm", VN_INSTALL), 0u);
    for (const char* object : {"tree", "tree\\sub", "tree\\sub\\x.txt"})
        EXPECT_THAT(m_store.Aces(Path(object)), UnorderedElementsAre(kSystemFull, kUsersModify)) << object;
    EXPECT_THAT(m_store.Aces(Path("file.txt")), UnorderedElementsAre(kSystemFull, kAdminsAll, kEveryoneAll));

    // Again: the account has the access already, so its objects are not written a second time.
    CVnPtr<PermissionsInf> again = Open(script, VN_UNINSTALL);
    ASSERT_EQ(again->_ProcessPermissions("perm", VN_UNINSTALL), 0u);
    // The account entry writes tree once in total, while the "=1" entry on file.txt writes again,
    // giving 2.
    EXPECT_EQ(m_store.Writes(Path("tree")), 1);
    EXPECT_EQ(m_store.Writes(Path("tree\\sub\\x.txt")), 1);
    EXPECT_EQ(m_store.Writes(Path("file.txt")), 2);
}

TEST_F(PermissionsCommand, BadEntriesStopTheSectionWith87AtTheirLine)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        LONG failedLine;
    };
    const std::string tree = Path("tree");
    const std::string missing = Path("missing");
    // The walk stands on the last parameter line read, or on the line with a bad value.
    const Case cases[] = {
        {"no parameter lines", {tree + "=2"}, 0},
        {"next line is an entry", {tree + "=2", Path("file.txt")}, 0},
        {"no identifier", {tree + "=2", "SUBAUTHORITY=32,545", "ALLOWED=1"}, 2},
        {"no RID", {tree + "=2", "IDENTIFIERAUTHORITY=5", "ALLOWED=1"}, 2},
        {"empty RIDs", {tree + "=2", "IDENTIFIERAUTHORITY=5", "SUBAUTHORITY=", "ALLOWED=1"}, 3},
        {"identifier not a number", {tree + "=2", "IDENTIFIERAUTHORITY=five", "SUBAUTHORITY=32"}, 1},
        {"identifier out of range", {tree + "=2", "IDENTIFIERAUTHORITY=261", "SUBAUTHORITY=32"}, 1},
        {"nine RIDs", {tree + "=2", "IDENTIFIERAUTHORITY=5", "SUBAUTHORITY=1,2,3,4,5,6,7,8,9"}, 2},
        {"unknown value", {tree + "=3"}, 0},
        {"path without value", {tree + "="}, 0},
        // Lines past the fifth are no parameter lines: they count as entries of their own.
        {"account entry on the fifth line",
         {missing, missing, missing, missing, tree + "=2", "IDENTIFIERAUTHORITY=5", "SUBAUTHORITY=32,545"},
         4},
        // A missing path only warns, and its parameter lines are passed over with it.
        {"entry after a missing account path",
         {missing + "=2", "IDENTIFIERAUTHORITY=5", "SUBAUTHORITY=32,545", tree + "=bad"},
         3},
    };
    for (const Case& c : cases) {
        CVnPtr<PermissionsInf> inf = Open(Section(c.lines));
        EXPECT_EQ(inf->_ProcessPermissions("perm", VN_INSTALL), DWORD(ERROR_INVALID_PARAMETER)) << c.name;
        EXPECT_EQ(inf->GetFailedLine(), c.failedLine) << c.name;
        // tree is reset by each fresh fixture only across tests, so within this loop any write by
        // an earlier case would also fail later ones.
        EXPECT_EQ(m_store.Writes(Path("tree")), 0) << c.name;
    }
}

// Bare, "=1" and "=2" forms on absent paths all pass; the "=2" form's parameter lines are skipped
// with it, and file.txt is still granted.
TEST_F(PermissionsCommand, MissingPathsOnlyWarnAndTheSectionGoesOn)
{
    CVnPtr<PermissionsInf> inf =
        Open(Section({Path("missing"), Path("missing\\deeper") + "=1", Path("missing") + "=2",
                      "IDENTIFIERAUTHORITY=5", "SUBAUTHORITY=32,545", Path("file.txt") + "=1"}));
    ASSERT_EQ(inf->_ProcessPermissions("perm", VN_INSTALL), 0u);
    EXPECT_THAT(m_store.Aces(Path("file.txt")), UnorderedElementsAre(kSystemFull, kAdminsAll, kEveryoneAll));
}

TEST_F(PermissionsCommand, AllowedWithoutValueOnlyWarnsAndGrantsNothing)
{
    CVnPtr<PermissionsInf> inf =
        Open(Section({Path("tree") + "=2", "IDENTIFIERAUTHORITY=5", "SUBAUTHORITY=32,545", "ALLOWED="}));
    ASSERT_EQ(inf->_ProcessPermissions("perm", VN_INSTALL), 0u);
    EXPECT_EQ(m_store.Writes(Path("tree")), 0);
}

TEST_F(PermissionsCommand, FailedGrantDoesNotFailTheEntry)
{
    // x.txt sits under tree, so the bare tree entry meets the refused write partway through its
    // walk.
    m_store.FailWritesTo(Path("tree\\sub\\x.txt"), ERROR_ACCESS_DENIED);
    CVnPtr<PermissionsInf> inf = Open(Section({Path("tree"), Path("file.txt") + "=1"}));
    EXPECT_EQ(inf->_ProcessPermissions("perm", VN_INSTALL), 0u);
    // The walk goes past the refused object; file.txt still gets exactly one write.
    EXPECT_EQ(m_store.Writes(Path("file.txt")), 1);
}

TEST_F(PermissionsCommand, InvalidArgumentsGive87)
{
    CVnPtr<PermissionsInf> inf = Open(Section({Path("tree")}));
    // A null or empty section name and an install type of 0 are each rejected before any object is
    // touched.
    EXPECT_EQ(inf->_ProcessPermissions(nullptr, VN_INSTALL), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessPermissions("", VN_INSTALL), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessPermissions("perm", 0), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(m_store.Writes(Path("tree")), 0);
}
