// The access lists of the folders the engine makes for itself. Wine keeps a given DACL only in part
// and enforces none: what the engine asks for is read from the descriptor it hands the system, and
// the one thing Wine shows of it (no Everyone entry) is read back from a real folder.
#include "platform/FolderSecurity.h"

#include "platform/FilePrimitives.h"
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

} // namespace
