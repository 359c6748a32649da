// Who may write what the engine is about to run, load or delete later. Wine reports every object as
// owned by the running user with no write for others, so the refusals are shown on descriptors made
// from the access lists real Windows gives these folders, and through the reader seam for a walk.
#include "platform/WriteJudge.h"

#include "platform/TextConvert.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <sddl.h>

namespace {

using namespace VnTest;

// This SID is passed as the engine's account in the descriptor cases. Only the case where it owns
// the object and has full access relies on it to pass.
constexpr char kOwn[] = "S-1-5-21-1-2-3-1000";

// Builds a descriptor from SDDL and frees it with LocalFree. value stays null if the conversion
// fails, which each user asserts against.
struct Descriptor
{
    explicit Descriptor(const std::string& sddl)
    {
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &value, nullptr);
    }
    ~Descriptor() { LocalFree(value); }
    PSECURITY_DESCRIPTOR value = nullptr;
};

TEST(WriteJudge, OnlyTheEnginesOwnAccountsMayWriteWhatItUsesLater)
{
    // Scope changes which rights count. The root's create-folder entry passes with Above but is
    // refused with Contents. Inherit-only entries, such as the CREATOR OWNER ones, count for
    // neither. A deny entry ahead of an allow does not cancel the allow.
    const struct
    {
        const char* name;
        std::string sddl;
        VnWriteScope scope;
        const char* refusal; // a part of the reason, or empty when the level passes
    } cases[] = {
        {"protected SY/BA list", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", VnWriteScope::Contents, ""},
        {"Program Files: TrustedInstaller owns, Users read",
         "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;;FA;;;S-1-5-80-956008885-"
         "3418522649-1831038044-1853292631-2271478464)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
         VnWriteScope::Contents, ""},
        {"Users add-file inherited from ProgramData",
         "O:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)(A;CIID;"
         "0x116;;;BU)",
         VnWriteScope::Contents, "S-1-5-32-545 may write it (0x116)"},
        {"Authenticated Users modify", "O:BAD:(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)", VnWriteScope::Above,
         "S-1-5-11 may write it"},
        {"CREATOR OWNER for what others make, nobody else may make anything",
         "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", VnWriteScope::Contents, ""},
        {"CREATOR OWNER beside Users who may add",
         "O:SYD:P(A;OICI;FA;;;SY)(A;OICIIO;GA;;;CO)(A;CI;0x116;;;BU)", VnWriteScope::Contents,
         "S-1-5-32-545 may write it"},
        {"a user owns it", "O:S-1-5-21-9-9-9-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", VnWriteScope::Above,
         "owned by S-1-5-21-9-9-9-1001"},
        {"the engine's own account owns it (Wine)",
         std::string("O:") + kOwn + "D:(A;;FA;;;SY)(A;;FA;;;" + kOwn + ")(A;;0x1200a9;;;WD)",
         VnWriteScope::Contents, ""},
        {"no access list", "O:BA", VnWriteScope::Above, "no access list"},
        {"a root where everyone may make folders, above the item",
         "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x4;;;AU)(A;OICIIO;0x1301bf;;;AU)", VnWriteScope::Above,
         ""},
        {"the same root as the item's own folder", "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x4;;;AU)",
         VnWriteScope::Contents, "S-1-5-11 may write it (0x4)"},
        {"Users may delete what a folder holds", "O:SYD:(A;OICI;FA;;;SY)(A;;0x40;;;BU)", VnWriteScope::Above,
         "S-1-5-32-545 may write it (0x40)"},
        {"a deny entry is not counted on", "O:SYD:(D;;FA;;;BU)(A;;FA;;;BU)", VnWriteScope::Above,
         "S-1-5-32-545 may write it"},
    };
    // Each case is judged against kOwn. A non-empty expectation only has to appear somewhere in
    // the reason, so the exact wording can change.
    for (const auto& c : cases) {
        Descriptor descriptor(c.sddl);
        ASSERT_TRUE(descriptor.value) << c.name;
        // An empty Why() means the object passes.
        const std::string refusal = VnJudgeDescriptor(descriptor.value, kOwn, c.scope).Why();
        if (*c.refusal)
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
        else
            EXPECT_EQ(refusal, "") << c.name;
    }
}

TEST(WriteJudge, TheInstallingAccountIsTrustedOnlyAsSystemOrAsThePlatformsOwnerOfEverything)
{
    constexpr char kUser[] = "S-1-5-21-7-8-9-1001";
    constexpr char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    // The token user is trusted when it is the local system account, or when it also owns the
    // system folder, as happens on Wine. An ordinary account on Windows, or an unreadable token or
    // owner, gives empty.
    const struct
    {
        const char* name;
        const char* tokenUser;
        const char* systemFolderOwner;
        const char* trusted;
    } cases[] = {
        // Its unelevated programs run as the same account: Downloads and TEMP would pass as admins'.
        {"an elevated administrator on Windows", kUser, kTrustedInstaller, ""},
        {"the cleanup service or a deployment agent", "S-1-5-18", kTrustedInstaller, "S-1-5-18"},
        {"Wine, which gives every object the running user", kUser, kUser, kUser},
        {"the system folder's owner cannot be read", kUser, "", ""},
        {"the token cannot be read", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VnTrustedAccount(c.tokenUser, c.systemFolderOwner), c.trusted) << c.name;
    // This machine is Wine: the engine's account owns everything and stays trusted here.
    EXPECT_EQ(VnTrustedOwnSid(), VnOwnSidString());
}

// What the reader seam answers for a level: its SDDL, or missing.
std::map<std::wstring, std::string> g_levels;

// Serves the walk from g_levels by exact path string; any unlisted path reads as
// ERROR_FILE_NOT_FOUND. The descriptor bytes are copied out before made frees them at the end of
// the scope.
DWORD ReadLevel(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    const auto found = g_levels.find(path);
    if (found == g_levels.end())
        return ERROR_FILE_NOT_FOUND;
    Descriptor made(found->second);
    descriptor.assign(static_cast<BYTE*>(made.value),
                      static_cast<BYTE*>(made.value) + GetSecurityDescriptorLength(made.value));
    return ERROR_SUCCESS;
}

// The item and its own folder are judged against every write right, while folders further up count
// only for replacing. So users adding files to C:\PD is harmless when C:\PD\V is locked down, but
// harmful when it is C:\PD\V itself.
TEST(WriteJudge, AWalkJudgesTheItemAndItsFolderWhollyAndTheFoldersAboveForReplacingOnly)
{
    const std::string own = VnOwnSidString();
    ASSERT_FALSE(own.empty());
    const std::string admins = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    const std::string root = "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x4;;;AU)(A;OICI;0x1200a9;;;BU)";
    const std::string usersAdd = "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x116;;;BU)";
    const struct
    {
        const char* name;
        std::map<std::wstring, std::string> levels;
        const wchar_t* path;
        DWORD expected;
        const wchar_t* offending;
    } cases[] = {
        {"Program Files below a root where users make folders",
         {{L"C:\\", root}, {L"C:\\PF", admins}, {L"C:\\PF\\V", admins}, {L"C:\\PF\\V\\a.dll", admins}},
         L"C:\\PF\\V\\a.dll",
         ERROR_SUCCESS,
         L""},
        {"a product folder under ProgramData where users add files",
         {{L"C:\\", root}, {L"C:\\PD", usersAdd}, {L"C:\\PD\\V", usersAdd}, {L"C:\\PD\\V\\a.exe", admins}},
         L"C:\\PD\\V\\a.exe",
         ERROR_ACCESS_DENIED,
         L"C:\\PD\\V"},
        {"users may add to a folder two levels up only",
         {{L"C:\\", root}, {L"C:\\PD", usersAdd}, {L"C:\\PD\\V", admins}, {L"C:\\PD\\V\\a.exe", admins}},
         L"C:\\PD\\V\\a.exe",
         ERROR_SUCCESS,
         L""},
        {"the item itself is a user's",
         {{L"C:\\", root}, {L"C:\\PF", admins}, {L"C:\\PF\\a.dll", "O:S-1-5-21-9-9-9-1001D:(A;;FA;;;SY)"}},
         L"C:\\PF\\a.dll",
         ERROR_ACCESS_DENIED,
         L"C:\\PF\\a.dll"},
        {"a missing level ends the walk",
         {{L"C:\\", root}, {L"C:\\PF", admins}},
         L"C:\\PF\\new\\a.dll",
         ERROR_SUCCESS,
         L""},
        {"an item at the root takes the root's folder makers as neighbours",
         {{L"C:\\", root}, {L"C:\\a.dll", admins}},
         L"C:\\a.dll",
         ERROR_ACCESS_DENIED,
         L"C:\\"},
    };
    // The seam is swapped in for these cases and the previous reader is put back after the loop.
    // Only EXPECT checks run in between, so nothing skips the restore.
    const VnReadSecurityFn previous = VnSetReadSecurity(ReadLevel);
    for (const auto& c : cases) {
        // Each case replaces the whole map, so levels from one case never answer for another.
        g_levels = c.levels;
        const CVnVerdict verdict = VnJudgePath(std::wstring(c.path));
        EXPECT_EQ(verdict.Error(), c.expected) << c.name;
        // Level() names the path that failed the check, and is empty when the walk passes.
        EXPECT_EQ(verdict.Level(), c.offending) << c.name << ": " << verdict.Why();
    }
    VnSetReadSecurity(previous);
}

TEST(WriteJudge, WhatTheEngineMakesForItselfUnderWinePasses)
{
    // This uses the real reader on a real folder. Under Wine the running account owns what it
    // creates, so the new file must pass.
    const std::string folder = TestFolderPath("writeaccess", false);
    ASSERT_TRUE(RecreateFolder(folder));
    const std::wstring file = VnToWide(folder, CP_ACP) + L"\\a.dll";
    // The file is created and its handle closed at once; only its existence is needed.
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const CVnVerdict verdict = VnJudgePath(file);
    EXPECT_TRUE(verdict.Allowed()) << verdict.Text();
}

} // namespace
