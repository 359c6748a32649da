#include "RegistryFixture.h"

#include "platform/OsInfo.h"
#include "platform/RegistryLink.h"
#include "platform/TextConvert.h"

using namespace VnRegTest;

namespace {

class RegistryLink : public RegistryTest
{
protected:
    void SetUp() override
    {
        if (!IsWow64())
            GTEST_SKIP() << "the link suites address both views of a 64-bit system";
        RegistryTest::SetUp();
    }

    static std::wstring Wide(const std::string& text) { return VnToWide(text, CP_ACP); }

    const VnRegLinkSystem m_system{true, true};
    const std::string m_link = std::string(kKey) + "\\Link";
};

} // namespace

// From this 32-bit program, a link in the 64-bit view may lead into either view.
TEST_F(RegistryLink, NewLinkLeadsIntoEitherView)
{
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        std::string target = std::string(kKey) + "\\Target";
        WriteString(view, target, "from", view == KEY_WOW64_32KEY ? "32" : "64");
        ASSERT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, Wide(m_link).c_str(),
                                     NativePath(view, target).c_str(), m_system),
                  ERROR_SUCCESS);
        EXPECT_TRUE(LinkExists(KEY_WOW64_64KEY, m_link));
        EXPECT_EQ(ReadString(KEY_WOW64_64KEY, m_link, "from"), view == KEY_WOW64_32KEY ? "32" : "64");
        ASSERT_EQ(DeleteRegistryLink(HKEY_LOCAL_MACHINE, Wide(m_link).c_str(), m_system), ERROR_SUCCESS);
        EXPECT_FALSE(LinkExists(KEY_WOW64_64KEY, m_link));
        EXPECT_EQ(ReadString(view, target, "from"), view == KEY_WOW64_32KEY ? "32" : "64");
    }
}

TEST_F(RegistryLink, ExistingLinkIsRetargeted)
{
    const std::string first = std::string(kKey) + "\\First";
    const std::string second = std::string(kKey) + "\\Second";
    WriteString(KEY_WOW64_64KEY, first, "which", "first");
    WriteString(KEY_WOW64_64KEY, second, "which", "second");
    for (const std::string& target : {first, second})
        ASSERT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, Wide(m_link).c_str(),
                                     NativePath(KEY_WOW64_64KEY, target).c_str(), m_system),
                  ERROR_SUCCESS);
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, m_link, "which"), "second");
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, first, "which"), "first");
}

// An ordinary key goes with its contents, but a link below it goes as a link: what that leads to stays.
TEST_F(RegistryLink, OrdinaryKeyIsReplacedWithoutFollowingALinkBelowIt)
{
    const std::string target = std::string(kKey) + "\\Target";
    const std::string kept = std::string(kKey) + "\\Kept";
    WriteString(KEY_WOW64_64KEY, target, "which", "target");
    WriteString(KEY_WOW64_64KEY, kept, "which", "kept");
    WriteString(KEY_WOW64_64KEY, kept + "\\sub", "deep", "kept too");
    WriteString(KEY_WOW64_64KEY, m_link, "old", "value");
    WriteString(KEY_WOW64_64KEY, m_link + "\\a\\b", "old", "value");
    ASSERT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, Wide(m_link + "\\a\\inner").c_str(),
                                 NativePath(KEY_WOW64_64KEY, kept).c_str(), m_system),
              ERROR_SUCCESS);

    ASSERT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, Wide(m_link).c_str(),
                                 NativePath(KEY_WOW64_64KEY, target).c_str(), m_system),
              ERROR_SUCCESS);
    EXPECT_TRUE(LinkExists(KEY_WOW64_64KEY, m_link));
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, m_link, "which"), "target");
    EXPECT_FALSE(ReadString(KEY_WOW64_64KEY, m_link, "old").has_value());
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, target + "\\a"));
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, kept, "which"), "kept");
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, kept + "\\sub", "deep"), "kept too");
}

TEST_F(RegistryLink, RefusalsLeaveTheRegistryAlone)
{
    const std::wstring link = Wide(m_link);
    const std::wstring target = NativePath(KEY_WOW64_64KEY, kKey);
    EXPECT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, link.c_str(), target.c_str(), {false, true}),
              ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(CreateRegistryLink(nullptr, link.c_str(), target.c_str(), m_system), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, nullptr, target.c_str(), m_system),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, link.c_str(), nullptr, m_system),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, m_link));

    // An ordinary key is no link to delete; a missing one neither.
    WriteString(KEY_WOW64_64KEY, m_link, "SymbolicLinkValue", "not a link");
    EXPECT_EQ(DeleteRegistryLink(HKEY_LOCAL_MACHINE, link.c_str(), m_system), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(KeyExists(KEY_WOW64_64KEY, m_link));
    EXPECT_EQ(DeleteRegistryLink(HKEY_LOCAL_MACHINE, Wide(m_link + "\\none").c_str(), m_system),
              ERROR_FILE_NOT_FOUND);
}

// The native deletion's status arrives as the Win32 code a line reports, not as an NTSTATUS.
TEST_F(RegistryLink, DeletingAKeyWithSubkeysGivesAWin32Code)
{
    WriteString(KEY_WOW64_64KEY, m_link + "\\sub", "v", "x");
    CHKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_link.c_str(), 0, DELETE | KEY_WOW64_64KEY, key.Put()),
              ERROR_SUCCESS);
    EXPECT_EQ(VnDeleteOpenKey(key.Get()), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(KEY_WOW64_64KEY, m_link + "\\sub"));
}
