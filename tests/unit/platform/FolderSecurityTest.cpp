// The access lists of the folders the engine makes for itself. Wine keeps a given DACL only in part
// and enforces none: what the engine asks for is read from the descriptor it hands the system, and
// the one thing Wine shows of it (no Everyone entry) is read back from a real folder.
#include "platform/FolderSecurity.h"

#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "platform/InstallerFolder.h"
#include "platform/OwnFile.h"
#include "platform/SecurityAttributes.h"
#include "support/SecurityView.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace VnTest;

constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

TEST(FolderSecurity, OnlySystemAndAdministratorsWriteAndNothingIsInheritedFromAbove)
{
    const struct
    {
        VnFolderReaders readers;
        std::vector<AceView> aces;
    } cases[] = {
        {VnFolderReaders::None,
         {{kSystemSid, FILE_ALL_ACCESS, kInherited}, {kAdministratorsSid, FILE_ALL_ACCESS, kInherited}}},
        {VnFolderReaders::Users,
         {{kSystemSid, FILE_ALL_ACCESS, kInherited},
          {kAdministratorsSid, FILE_ALL_ACCESS, kInherited},
          {kUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, kInherited}}},
    };
    for (const auto& c : cases) {
        CVnSecurityAttributes security(VnFolderSddl(c.readers));
        ASSERT_EQ(security.Error(), 0u);
        ASSERT_TRUE(security.Get());
        const DescriptorView view = ViewOf(security.Get()->lpSecurityDescriptor);
        EXPECT_TRUE(view.daclPresent);
        EXPECT_TRUE(view.daclProtected);
        EXPECT_EQ(view.aces, c.aces) << static_cast<int>(c.readers);
    }
}

DescriptorView g_given;
BOOL WINAPI Refuse(LPCSTR, LPSECURITY_ATTRIBUTES security)
{
    g_given = security ? ViewOf(security->lpSecurityDescriptor) : DescriptorView();
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
}

TEST(FolderSecurity, AFolderIsMadeInOneStepAndATakenNameIsReported)
{
    const std::string root = TestFolderPath("foldersec", false);
    ASSERT_TRUE(RecreateFolder(root));
    const std::string made = root + "\\made", plain = root + "\\plain";
    ASSERT_EQ(VnCreateProtectedFolder(made, VnFolderReaders::None), 0u);
    EXPECT_EQ(VnCreateProtectedFolder(made, VnFolderReaders::None), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(CreateDirectoryA(plain.c_str(), nullptr));
    // Wine gives a folder made without a descriptor an Everyone entry; the given list has none.
    EXPECT_TRUE(ViewOfPath(plain).Grants(kEveryoneSid));
    EXPECT_FALSE(ViewOfPath(made).Grants(kEveryoneSid));

    EXPECT_EQ(VnCreateProtectedFolder(root + "\\x", VnFolderReaders::Users, Refuse),
              static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(g_given.daclProtected);
    EXPECT_TRUE(g_given.Grants(kUsersSid));
    DeleteDirectoryTree(root.c_str(), TRUE);
}

TEST(FolderSecurity, AnExistingFolderServesOnlyWhenItIsAPlainFolderOfATrustedOwner)
{
    const std::string own = "S-1-5-21-1-2-3-1001";
    const struct
    {
        DWORD attributes;
        const char* owner;
        const char* refusal;
    } cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, kSystemSid, ""},
        {FILE_ATTRIBUTE_DIRECTORY, kAdministratorsSid, ""},
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", ""},
        // Wine makes every object its user's; on Windows the engine's own are the Administrators'.
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-21-1-2-3-1001", ""},
        {FILE_ATTRIBUTE_DIRECTORY, "S-1-5-21-1-2-3-1002",
         "it is owned by S-1-5-21-1-2-3-1002, not by SYSTEM or Administrators"},
        {FILE_ATTRIBUTE_DIRECTORY, "",
         "it is owned by an account that cannot be read, not by SYSTEM or Administrators"},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, kSystemSid, "it is a link"},
        {FILE_ATTRIBUTE_ARCHIVE, kSystemSid, "it is not a folder"},
        {INVALID_FILE_ATTRIBUTES, kSystemSid, "it is not a folder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VnFolderRefusal(c.attributes, VnJudgeOwner(c.owner, own)), c.refusal)
            << c.attributes << " " << c.owner;
}

// The owner the judge's reader reports for every object; Wine makes every object its running user's,
// so the owners only Windows shows are played.
std::string g_owner;
DWORD PlayedOwner(const std::wstring&, std::vector<BYTE>& descriptor)
{
    descriptor = DescriptorOfSddl(("O:" + g_owner + "D:(A;;FA;;;SY)").c_str());
    return descriptor.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// A level that exists was made by an earlier engine with the entries it inherited (under ProgramData,
// "Users may create"; Wine shows a folder made so with an Everyone entry): it gets the engine's own
// list again. What it holds keeps its own list, and the missing levels are made.
TEST(FolderSecurity, ExistingLevelsOfTheEnginesFolderGetItsListAgain)
{
    const std::string root = TestFolderPath("ownpath", false);
    for (int existing : {0, 1, 3}) {
        SCOPED_TRACE(existing);
        ASSERT_TRUE(RecreateFolder(root));
        std::string level = root;
        int made = 0;
        for (const char* part : {"a", "b", "c"}) {
            level += std::string("\\") + part;
            if (made++ < existing) {
                ASSERT_TRUE(CreateDirectoryA(level.c_str(), nullptr));
            }
        }
        // Only where "a" was there before the engine came.
        const std::string kept = root + "\\a\\kept";
        const bool hasKept = CreateDirectoryA(kept.c_str(), nullptr);

        std::string folder, refusal;
        ASSERT_EQ(VnCreateOwnFolderPath(root, {"a", "b", "c"}, VnFolderReaders::Users, folder, refusal), 0u)
            << refusal;

        EXPECT_EQ(folder, root + "\\a\\b\\c");
        for (const std::string& path : {root + "\\a", root + "\\a\\b", folder}) {
            EXPECT_FALSE(ViewOfPath(path).Grants(kEveryoneSid)) << path;
            EXPECT_TRUE(ViewOfPath(path).Grants(kSystemSid)) << path;
        }
        if (hasKept) {
            EXPECT_TRUE(ViewOfPath(kept).Grants(kEveryoneSid)) << "nothing is carried down into the folder";
        }
    }
    DeleteDirectoryTree(root.c_str(), TRUE);
}

// A level another account owns is refused and left as it is; one of the Administrators is taken.
TEST(FolderSecurity, AnExistingLevelOfAnotherOwnerIsRefusedAndKeepsItsList)
{
    const std::string root = TestFolderPath("ownpath", false);
    const struct
    {
        const char* owner;
        DWORD result;
    } cases[] = {
        {"S-1-5-21-1-2-3-1002", ERROR_ACCESS_DENIED},
        {kUsersSid, ERROR_ACCESS_DENIED},
        {kAdministratorsSid, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        ASSERT_TRUE(RecreateFolder(root));
        const std::string level = root + "\\a";
        ASSERT_TRUE(CreateDirectoryA(level.c_str(), nullptr));
        g_owner = c.owner;

        std::string folder, refusal;
        const VnReadSecurityFn previous = VnSetReadSecurity(PlayedOwner);
        EXPECT_EQ(VnCreateOwnFolderPath(root, {"a", "b"}, VnFolderReaders::Users, folder, refusal), c.result);
        VnSetReadSecurity(previous);

        EXPECT_EQ(ViewOfPath(level).Grants(kEveryoneSid), c.result != ERROR_SUCCESS);
        EXPECT_EQ(refusal.empty(), c.result == ERROR_SUCCESS) << refusal;
        EXPECT_EQ(Exists(root + "\\a\\b"), c.result == ERROR_SUCCESS);
    }
    DeleteDirectoryTree(root.c_str(), TRUE);
}

// Where any user may make a level first (the logs under ProgramData), a level that would be refused is
// renamed aside with what it holds and made afresh; one of the Administrators is taken as it is. Wine
// makes no links of its own: the end-to-end suite sets a Unix link aside.
TEST(FolderSecurity, ALevelThatWouldBeRefusedIsSetAsideAndMadeAfresh)
{
    const std::string root = TestFolderPath("ownpath", false);
    const struct
    {
        const char* name;
        bool file;
        const char* owner;
        bool setAside;
    } cases[] = {
        {"another user's folder", false, "S-1-5-21-1-2-3-1002", true},
        {"a file in its place", true, kAdministratorsSid, true},
        {"the Administrators' folder", false, kAdministratorsSid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RecreateFolder(root));
        const std::string level = root + "\\a";
        if (c.file) {
            CHandle squatter(CreateFileA(level.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
            ASSERT_TRUE(squatter.Valid());
        } else {
            ASSERT_TRUE(CreateDirectoryA(level.c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryA((level + "\\planted").c_str(), nullptr));
        }
        g_owner = c.owner;

        std::string folder, refusal;
        std::vector<VnSetAsideLevel> setAside;
        const VnReadSecurityFn previous = VnSetReadSecurity(PlayedOwner);
        const DWORD made = VnCreateOwnFolderPathSettingAside(root, {"a", "b"}, VnFolderReaders::Users, folder,
                                                             refusal, setAside);
        VnSetReadSecurity(previous);
        ASSERT_EQ(made, 0u) << refusal;

        EXPECT_EQ(folder, root + "\\a\\b");
        EXPECT_TRUE(IsFolder(folder));
        EXPECT_FALSE(ViewOfPath(level).Grants(kEveryoneSid));
        ASSERT_EQ(setAside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            EXPECT_EQ(setAside[0].level, level);
            EXPECT_EQ(setAside[0].asideAs.rfind(level + ".setaside-", 0), 0u) << setAside[0].asideAs;
            EXPECT_FALSE(setAside[0].why.empty());
            EXPECT_EQ(Exists(setAside[0].asideAs + "\\planted"), !c.file) << "what it held went with it";
            EXPECT_FALSE(Exists(level + "\\planted")) << "the new level holds nothing of it";
        }
    }
    DeleteDirectoryTree(root.c_str(), TRUE);
}

TEST(FolderSecurity, TheInstallerFolderAsFoundGetsTheEnginesListAgain)
{
    std::string installer;
    ASSERT_TRUE(GetInstallerFolder(installer));
    CreateDirectoryPath(installer.c_str());
    CVnSecurityAttributes open("D:(A;OICI;FA;;;WD)");
    ASSERT_TRUE(open.Get());
    ASSERT_TRUE(
        SetFileSecurityA(installer.c_str(), DACL_SECURITY_INFORMATION, open.Get()->lpSecurityDescriptor));
    ASSERT_TRUE(ViewOfPath(installer).Grants(kEveryoneSid));

    std::string made;
    ASSERT_EQ(CreateInstallerFolder(made), 0u);

    EXPECT_EQ(made, installer);
    EXPECT_FALSE(ViewOfPath(installer).Grants(kEveryoneSid));
    EXPECT_TRUE(ViewOfPath(installer).Grants(kSystemSid));
}

// The engine writes its logs elevated: a name in its folder that is a link or a second name of some
// other file is not written through, and what it points at keeps its bytes.
TEST(OwnFile, ALinkOrASecondNameIsRefusedAndLeftAsItIs)
{
    const std::string root = TestFolderPath("ownfile", false);
    ASSERT_TRUE(RecreateFolder(root));
    const std::string victim = root + "\\victim.txt", linked = root + "\\Common001.log";
    HANDLE file = CreateFileA(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "keep", 4, &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(CreateHardLinkA(linked.c_str(), victim.c_str(), nullptr));

    DWORD error = 0;
    EXPECT_FALSE(VnOpenOwnFile(linked.c_str(), GENERIC_WRITE, 0, OPEN_ALWAYS, 0, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(victim.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 4u);

    const std::string plain = root + "\\Common002.log";
    EXPECT_TRUE(VnOpenOwnFile(plain.c_str(), GENERIC_WRITE, 0, OPEN_ALWAYS, 0, error));
    EXPECT_EQ(error, 0u);
    DeleteDirectoryTree(root.c_str(), TRUE);
}

// A user who could create files in an earlier engine's log folder made the next log file first: it
// is the user's to read and change, and the engine writes nothing into it.
TEST(OwnFile, AFileAnotherAccountOwnsIsRefused)
{
    const std::string root = TestFolderPath("ownfile", false);
    ASSERT_TRUE(RecreateFolder(root));
    const struct
    {
        const char* owner;
        DWORD error;
    } cases[] = {
        {"S-1-5-21-1-2-3-1002", ERROR_INVALID_OWNER},
        {kUsersSid, ERROR_INVALID_OWNER},
        {kAdministratorsSid, ERROR_SUCCESS},
        {kSystemSid, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        const std::string path = root + "\\Common003.log";
        DeleteFileA(path.c_str());
        CHandle planted(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(planted.Valid());
        planted.Reset();
        g_owner = c.owner;

        DWORD error = 0;
        const VnReadSecurityFn previous = VnSetReadSecurity(PlayedOwner);
        EXPECT_EQ(
            VnOpenOwnFile(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, 0, OPEN_EXISTING, 0, error).Valid(),
            c.error == ERROR_SUCCESS);
        VnSetReadSecurity(previous);
        EXPECT_EQ(error, c.error);
    }
    DeleteDirectoryTree(root.c_str(), TRUE);
}

} // namespace
