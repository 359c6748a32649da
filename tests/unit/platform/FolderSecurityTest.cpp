// The access lists of the folders the engine makes for itself. Wine keeps a given DACL only in part
// and enforces none: what the engine asks for is read from the descriptor it hands the system, and
// the one thing Wine shows of it (no Everyone entry) is read back from a real folder.
#include "platform/FolderSecurity.h"

#include "platform/FilePrimitives.h"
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
        EXPECT_EQ(VnFolderRefusal(c.attributes, c.owner, own), c.refusal) << c.attributes << " " << c.owner;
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

} // namespace
