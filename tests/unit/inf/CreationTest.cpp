/*
 * Tests how a script object is created through CreateInfFile and TestInf::_Init. An install that
 * copies the script puts it in a new folder whose name starts with "qxz", below "<program
 * files>\Varnex\Temp". Uninstalls and nested opens read the script where it is. The tests also
 * cover the entry each working folder gets in the cleanup list, leftover folder names that are
 * skipped, and scripts that are refused before they are read. Tests that call _Init directly point
 * m_tempBase at a folder under the test root, so a failure can be checked by that Temp folder
 * staying empty.
 */
#include "InfFixture.h"

#include "platform/EngineObjects.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "support/FolderLink.h"
#include "support/NameSquatter.h"
#include "support/ScriptFile.h"
#include "support/UserWritableFolder.h"

#include <shlobj.h>

#include <cstring>
#include <vector>

namespace {

// The smallest script the tests need: a signature and one main line.
const char* const kScript = "[Version]\nSignature=\"$Windows NT$\"\n[Install_NT]\nA=vercopy\n";

// Fixes the remaining CreateInfFile arguments at the values every test here shares.
BOOL Create(const char* path, DWORD type, BOOL copyToTemp, CCleanUp* cleanup, CInfFile** inf)
{
    return CreateInfFile(path, type, nullptr, copyToTemp, cleanup, 0, 100, FALSE, 0, nullptr, nullptr, inf);
}

} // namespace

TEST_F(InfTest, CreationRefusesMissingArgumentsAndFactoryTypesNotInTheEngine)
{
    std::string path = WriteFile("a.inf", kScript);
    // A non-null placeholder lets the test see that a refused factory type writes nullptr to the
    // out pointer.
    CInfFile* inf = reinterpret_cast<CInfFile*>(1);

    // A null path, an empty path, a null out pointer, and a null cleanup object are each refused,
    // the last even when the script is not copied.
    EXPECT_FALSE(Create(nullptr, VN_INSTALL, TRUE, m_cleanup.Get(), &inf));
    EXPECT_FALSE(Create("", VN_INSTALL, TRUE, m_cleanup.Get(), &inf));
    EXPECT_FALSE(Create(path.c_str(), VN_INSTALL, TRUE, m_cleanup.Get(), nullptr));
    EXPECT_FALSE(Create(path.c_str(), VN_INSTALL, FALSE, nullptr, &inf));
    // Both types fail, set ERROR_NOT_SUPPORTED and null the out pointer.
    for (DWORD type : {0x9u, 0x11u}) {
        EXPECT_FALSE(Create(path.c_str(), type, FALSE, m_cleanup.Get(), &inf)) << type;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
        EXPECT_EQ(nullptr, inf);
    }
}

TEST_F(InfTest, InstallCopiesTheScriptIntoAPrivateFolderUnderProgramFiles)
{
    // The source is read-only. The copy is expected to drop that attribute while the source keeps
    // it.
    std::string path = WriteFile("setup.inf", kScript, FILE_ATTRIBUTE_READONLY);
    std::string programFiles;
    ASSERT_TRUE(GetShellFolderPath(CSIDL_PROGRAM_FILES, programFiles));
    CVnPtr<CInfFile> inf;

    ASSERT_TRUE(Create(path.c_str(), VN_INSTALL, TRUE, m_cleanup.Get(), inf.Put()));
    std::string folder = inf->GetWorkingFolder();
    std::string base = programFiles + "\\Varnex\\Temp\\";
    // Compares base.size() + 3 characters without case, so the folder must start with "qxz"
    // directly below the Temp base.
    EXPECT_EQ(0, _strnicmp(folder.c_str(), (base + "qxz").c_str(), base.size() + 3)) << folder;
    // No dot after the base, so the folder name carries no ".tmp" extension.
    EXPECT_EQ(std::string::npos, folder.find('.', base.size()));
    DWORD attributes = GetFileAttributesA((folder + "\\setup.inf").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ("", inf->GetAppId());
    // Restores the source's attribute so the fixture can delete it, and removes the working
    // folder, which lies outside the test root.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteDirectoryTree(folder.c_str(), TRUE);
}

TEST_F(InfTest, UninstallAndSubScriptsOpenTheScriptInPlace)
{
    std::string path = WriteFile("setup.inf", kScript);
    // An uninstall, even with copy TRUE, and an install with copy FALSE both use the script where
    // it is.
    for (auto [type, copy] : {std::pair{VN_UNINSTALL, TRUE}, std::pair{VN_INSTALL, FALSE}}) {
        auto inf = Open(path, type, copy);
        EXPECT_EQ(m_root, inf->GetWorkingFolder());
    }
    // No folder may appear under the test's program files folder.
    EXPECT_TRUE(Folders(Path("pf")).empty());
}

TEST_F(InfTest, EveryObjectGetsItsOwnFolderAndLeftoverFoldersAreSkipped)
{
    std::string path = WriteFile("setup.inf", kScript);
    std::string base = Path("pf\\Varnex\\Temp");
    ASSERT_EQ(0, CreateDirectoryPath(base.c_str()));
    // GetTempFileNameA starts near the tick count and keeps three prefix characters.
    DWORD start = GetTickCount() & 0xffff;
    std::set<std::string> leftovers;
    // Occupies 300 consecutive names from the start value, so creation has to step past every one
    // of them.
    for (DWORD n = start; n < start + 300; ++n) {
        char name[16];
        snprintf(name, sizeof(name), "qxz%X", static_cast<unsigned>(n & 0xffff));
        ASSERT_TRUE(CreateDirectoryA((base + "\\" + name).c_str(), nullptr));
        leftovers.insert(name);
    }
    // A file in one leftover folder shows that skipped folders are not emptied or removed.
    WriteFile("pf\\Varnex\\Temp\\" + *leftovers.begin() + "\\keep.txt", "old");

    auto first = Open(path, VN_INSTALL, TRUE);
    auto second = Open(path, VN_INSTALL, TRUE);

    std::string firstName = std::string(VnPath::FileName(first->GetWorkingFolder()));
    std::string secondName = std::string(VnPath::FileName(second->GetWorkingFolder()));
    EXPECT_NE(firstName, secondName);
    EXPECT_FALSE(leftovers.count(firstName)) << firstName;
    EXPECT_FALSE(leftovers.count(secondName)) << secondName;
    EXPECT_TRUE(Exists(first->GetWorkingFolder() + "\\setup.inf"));
    EXPECT_TRUE(Exists(second->GetWorkingFolder() + "\\setup.inf"));
    EXPECT_TRUE(Exists(base + "\\" + *leftovers.begin() + "\\keep.txt"));
    // Only the folders: no placeholder files of skipped names stay behind.
    WIN32_FIND_DATAA match{};
    // Any "*.tmp" file left in the base would be a placeholder that was not removed.
    CFindHandle files(FindFirstFileA((base + "\\*.tmp").c_str(), &match));
    EXPECT_FALSE(files.Valid()) << match.cFileName;
    // Exactly the 300 leftovers plus the two new folders.
    EXPECT_EQ(leftovers.size() + 2, Folders(base).size());
}

// A run that dies at any moment once its working folder exists leaves the folder in its list for the
// restart to delete; a creation that fails takes the entry back together with the folder.
TEST_F(InfTest, TheWorkingFolderIsInTheRunsListFromItsCreation)
{
    const std::string list = m_cleanup->WorkFile();
    // GetPrivateProfileSectionA fills the buffer with null-terminated "key=value" lines and ends
    // the list with an empty string. The loop steps by strlen + 1 until it reaches that empty
    // string.
    auto entries = [&list] {
        char lines[1024] = {};
        GetPrivateProfileSectionA("VnInst working folders", lines, sizeof(lines), list.c_str());
        std::vector<std::string> found;
        for (const char* line = lines; *line; line += strlen(line) + 1)
            found.emplace_back(line);
        return found;
    };
    auto inf = Open(WriteFile("setup.inf", kScript), VN_INSTALL, TRUE);
    // Each working folder is listed as "<folder>=1".
    const std::vector<std::string> recorded{inf->GetWorkingFolder() + "=1"};
    // The file as it stands, as a power cut would leave it.
    EXPECT_EQ(recorded, entries());

    CVnPtr<TestInf> failed(new TestInf());
    failed->m_tempBase = Path("pf");
    // A creation that fails on a file that is not an INF must take back its own entry, so after
    // Commit the list is unchanged.
    ASSERT_FALSE(failed->_Init(WriteFile("binary.inf", std::string("MZ\x90\0[\0]\n=\n", 10)).c_str(),
                               VN_INSTALL, nullptr, TRUE, m_cleanup.Get(), 0, 100, FALSE, 0, nullptr,
                               nullptr));
    ASSERT_EQ(ERROR_SUCCESS, m_cleanup->Commit());
    EXPECT_EQ(recorded, entries());
}

TEST_F(InfTest, BadScriptsFailCreationWithoutLeavingAFolder)
{
    // A 300-character file name makes a path longer than MAX_PATH.
    std::string longName(300, 'a');
    struct Case
    {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", Path("missing.inf")},
        {"overlong path", Path(longName + ".inf")},
        {"not an INF", WriteFile("binary.inf", std::string("MZ\x90\0\3\0\0\0\xff\xff[\0]\n=\n", 16))},
    };
    // Each bad script is tried both copied and in place, and neither leaves a Temp folder.
    for (const Case& c : cases) {
        for (BOOL copy : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message() << c.name << " copy " << copy);
            CVnPtr<TestInf> inf(new TestInf());
            inf->m_tempBase = Path("pf");
            EXPECT_FALSE(inf->_Init(c.path.c_str(), VN_INSTALL, nullptr, copy, m_cleanup.Get(), 0, 100, FALSE,
                                    0, nullptr, nullptr));
            EXPECT_TRUE(Folders(Path("pf\\Varnex\\Temp")).empty());
        }
    }
}

// Without a namespace, the temp folders' mutex that another account made first is never used: its
// maker could let a run remove the Temp folder under another's new folder. The run makes no folder.
TEST_F(InfTest, ATempFolderMutexAnotherAccountMadeFailsCreationAtOnce)
{
    if (VnEngineObjectNames().IsPrivate())
        GTEST_SKIP() << "the system has private namespaces";
    const std::string name = VnEngineObjectNames().FullName("{BBD27E4A-E912-4f0f-911A-09098C58970D}");
    // Creates the one named object beforehand; Made() confirms it exists before the run starts.
    VnTest::CNameSquatter squatter({name});
    ASSERT_EQ(squatter.Made(), 1u);
    const std::string script = WriteFile("squat.inf", kScript);
    CVnPtr<TestInf> inf(new TestInf());
    inf->m_tempBase = Path("pf");
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(inf->_Init(script.c_str(), VN_INSTALL, nullptr, TRUE, m_cleanup.Get(), 0, 100, FALSE, 0,
                            nullptr, nullptr));
    // Returning within 5 seconds shows the run failed at once instead of waiting on the mutex.
    EXPECT_LT(GetTickCount64() - start, 5000u) << "the mutex was waited on";
    EXPECT_TRUE(Folders(Path("pf\\Varnex\\Temp")).empty());
}

TEST_F(InfTest, EmptyOrSectionlessScriptsOpenWithNothingToRun)
{
    // TryOpen may refuse either text. If it opens one, walking Install_NT must succeed and call
    // nothing.
    for (const char* text : {"", "just some text\nwithout=sections\n"}) {
        SCOPED_TRACE(text);
        auto inf = TryOpen(WriteFile("odd.inf", text));
        if (!inf)
            continue;
        EXPECT_EQ(0u, inf->WalkMain("Install_NT", VN_INSTALL));
        EXPECT_TRUE(inf->calls.empty());
    }
}

TEST_F(InfTest, OverlongLineIsReadOrRefusedButNeverOverflows)
{
    // A 10000-character value followed by one more line.
    std::string path =
        WriteFile("long.inf", "[Version]\nSignature=\"$Windows NT$\"\n[S]\nLong=" + std::string(10000, 'x') +
                                  "\nNext=v\n");
    auto inf = TryOpen(path);
    if (!inf)
        GTEST_SKIP() << "this SetupAPI refuses a 10,000-character line when opening";
    // If the script opens, the walk must reach "Next", so the long line neither overflows nor ends
    // the section.
    EXPECT_EQ(0u, inf->WalkRecording("S"));
    ASSERT_FALSE(inf->calls.empty());
    EXPECT_EQ("Next", inf->calls.back().key);
}

TEST_F(InfTest, TempBaseTooLongForATempFileNameFailsCleanly)
{
    std::string path = WriteFile("setup.inf", kScript);
    CVnPtr<TestInf> inf(new TestInf());
    // 240 characters under the root leave no room for a temp file name. _Init fails and must not
    // leave the base folder behind.
    inf->m_tempBase = Path(std::string(240, 'b'));

    EXPECT_FALSE(inf->_Init(path.c_str(), VN_INSTALL, nullptr, TRUE, m_cleanup.Get(), 0, 100, FALSE, 0,
                            nullptr, nullptr));
    EXPECT_FALSE(Exists(inf->m_tempBase));
}

TEST_F(InfTest, ScriptNameTooLongForThePrivateFolderFailsAndRemovesTheFolder)
{
    // Fits where it is, but not below "<base>\Varnex\Temp\qxzNNNN\".
    std::string name(MAX_PATH - m_root.size() - 12, 'n');
    std::string path = WriteFile(name + ".inf", kScript);
    ASSERT_TRUE(Exists(path));
    CVnPtr<TestInf> inf(new TestInf());
    inf->m_tempBase = Path("pf");

    EXPECT_FALSE(inf->_Init(path.c_str(), VN_INSTALL, nullptr, TRUE, m_cleanup.Get(), 0, 100, FALSE, 0,
                            nullptr, nullptr));
    EXPECT_TRUE(Folders(Path("pf\\Varnex\\Temp")).empty());
}

// A script decides what the engine does as an administrator: wherever it is opened from, it is judged
// before it is read, and one that users may change is never read.
TEST_F(InfTest, AScriptThatUsersMayChangeIsNotReadWhereverItIsOpenedFrom)
{
    ASSERT_TRUE(CreateDirectoryA(Path("kit").c_str(), nullptr));
    const std::string path = WriteFile("kit\\setup.inf", kScript);
    // While this helper is in scope, each of the three ways to open the script below must fail
    // with ERROR_ACCESS_DENIED and create no folder.
    VnTest::CUserWritableFolder writable(Path("kit"));
    const struct
    {
        const char* name;
        DWORD type;
        BOOL copy;
    } forms[] = {{"install, copied", VN_INSTALL, TRUE},
                 {"uninstall, in place", VN_UNINSTALL, TRUE},
                 {"nested, in place", VN_INSTALL, FALSE}};
    for (const auto& form : forms) {
        CVnPtr<TestInf> inf(new TestInf());
        inf->m_tempBase = Path("pf");
        EXPECT_FALSE(
            VnTest::InitScript(*inf.Get(), path, form.type, "{TEST-APP}", form.copy, m_cleanup.Get()))
            << form.name;
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), inf->InitError()) << form.name;
    }
    EXPECT_TRUE(Folders(Path("pf\\Varnex\\Temp")).empty());
}

TEST_F(InfTest, AMissingScriptAndAScriptThatIsALinkAreNotRead)
{
    ASSERT_TRUE(CreateDirectoryA(Path("kit").c_str(), nullptr));
    WriteFile("kit\\setup.inf", kScript);
    CVnPtr<TestInf> missing(new TestInf());
    EXPECT_FALSE(VnTest::InitScript(*missing.Get(), Path("kit\\none.inf"), VN_UNINSTALL, "{TEST-APP}", FALSE,
                                    m_cleanup.Get()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), missing->InitError());

    // The same script reached through a folder link is refused as access denied, while a missing
    // script reports ERROR_FILE_NOT_FOUND.
    ASSERT_TRUE(VnTest::MakeFolderLink(Path("linked"), Path("kit")));
    CVnPtr<TestInf> behindLink(new TestInf());
    EXPECT_FALSE(VnTest::InitScript(*behindLink.Get(), Path("linked\\setup.inf"), VN_UNINSTALL, "{TEST-APP}",
                                    FALSE, m_cleanup.Get()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), behindLink->InitError());
}
