// A file moved into place keeps the list it had; the engine gives it the list a new file there would
// get. Wine neither gives new files their folder's inheritable entries nor keeps a list set on a file
// (it reports its own default), so the list is checked as the engine works it out from the folder's;
// that the system then holds it only real Windows shows.
#include "platform/MoveIntoPlace.h"

#include "support/SecurityView.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using VnTest::AceView;

constexpr BYTE kInherited = INHERITED_ACE;
constexpr char kOwnerSid[] = "S-1-5-21-1-2-3-1001";

TEST(MoveIntoPlace, TheFileGetsWhatItsNewFolderGivesNewFiles)
{
    const struct
    {
        const char* folder;
        DWORD result;
        std::vector<AceView> file;
    } cases[] = {
        // Entries for files and for both; those for folders only or for the folder itself stay behind.
        {"D:P(A;OICI;FA;;;BA)(A;OI;FR;;;WD)(A;CI;FA;;;BU)(A;;FA;;;AU)",
         0,
         {{VnTest::kAdministratorsSid, FILE_ALL_ACCESS, kInherited, true},
          {VnTest::kEveryoneSid, FILE_GENERIC_READ, kInherited, true}}},
        // Inherit-only entries apply to the file; generic rights become a file's; CREATOR OWNER is the
        // file's owner; a denial stays in its place.
        {"D:(D;OI;FW;;;BU)(A;OICIIO;GA;;;CO)(A;OICIIO;GR;;;SY)",
         0,
         {{VnTest::kUsersSid, FILE_GENERIC_WRITE, kInherited, false},
          {kOwnerSid, FILE_ALL_ACCESS, kInherited, true},
          {VnTest::kSystemSid, FILE_GENERIC_READ, kInherited, true}}},
        // A new file would get its creator's default list, or something the engine does not work out.
        {"D:P(A;;FA;;;BA)(A;CI;FA;;;BA)", ERROR_NOT_SUPPORTED, {}},
        {"D:(A;OI;FA;;;CG)", ERROR_NOT_SUPPORTED, {}},
        {"D:(XA;OI;FA;;;WD;(WIN://SYSAPPID Contains \"x\"))", ERROR_NOT_SUPPORTED, {}},
    };
    PSID owner = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(kOwnerSid, &owner));
    for (const auto& c : cases) {
        const std::vector<BYTE> folder = VnTest::DescriptorOfSddl(c.folder);
        if (folder.empty() && c.result) // Wine does not read conditional entries from SDDL.
            continue;
        ASSERT_FALSE(folder.empty()) << c.folder;
        std::vector<BYTE> list;
        ASSERT_EQ(VnInheritedFileList(const_cast<BYTE*>(folder.data()), owner, list), c.result) << c.folder;
        if (c.result)
            continue;
        SECURITY_DESCRIPTOR file;
        InitializeSecurityDescriptor(&file, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&file, TRUE, reinterpret_cast<PACL>(list.data()), FALSE);
        EXPECT_EQ(VnTest::ViewOf(&file).aces, c.file) << c.folder;
    }
    LocalFree(owner);
}

} // namespace
