/*
 * Tests how permission parameters are parsed into a VnSidGrant, and how CVnPermissionsHelper
 * grants access to Everyone and to a given account. Most tests give the helper the function table
 * of a SecurityStore, which holds each path's DACL. Put sets that DACL as SDDL, Aces reads it back
 * as entry texts, and Writes counts the DACL writes. The last test runs the real security
 * functions on a temporary folder. Expected entries are compared as unordered sets.
 */
#include "SecurityStore.h"

#include "inf/ops/AccessRights.h"

#include <gmock/gmock.h>

#include <vector>

using ::testing::UnorderedElementsAre;

namespace {

// Entry texts as SecurityStore::Aces writes them; 03 = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE.
const char* const kSystemFull = "A 03 001F01FF S-1-5-18";
const char* const kAdminsAll = "A 03 10000000 S-1-5-32-544";
const char* const kEveryoneReadExecute = "A 03 A0000000 S-1-1-0";
const char* const kEveryoneAll = "A 03 10000000 S-1-1-0";
// Same mask as kSystemFull, but for S-1-5-32-545, the account that Users() builds.
const char* const kUsersModify = "A 03 001F01FF S-1-5-32-545";

// One call's key and value fields, the status expected and, when a value is taken, the grant
// expected.
struct ParameterCase
{
    const char* key;
    std::vector<const char*> fields;
    VnParameterStatus status;
    VnSidGrant expected;
};

VnSidGrant Authority(BYTE value)
{
    VnSidGrant grant;
    grant.hasAuthority = true;
    grant.authority = value;
    return grant;
}

VnSidGrant SubAuthorities(std::vector<DWORD> values)
{
    VnSidGrant grant;
    grant.subAuthorityCount = static_cast<BYTE>(values.size());
    std::copy(values.begin(), values.end(), grant.subAuthorities);
    return grant;
}

VnSidGrant Masks(DWORD allowed, DWORD denied)
{
    VnSidGrant grant;
    grant.allowed = allowed;
    grant.denied = denied;
    return grant;
}

void ExpectSameGrant(const VnSidGrant& actual, const VnSidGrant& expected, const char* key)
{
    EXPECT_EQ(actual.hasAuthority, expected.hasAuthority) << key;
    EXPECT_EQ(actual.authority, expected.authority) << key;
    // An ASSERT here, so a count mismatch stops the check before it reads entries past the shorter
    // list.
    ASSERT_EQ(actual.subAuthorityCount, expected.subAuthorityCount) << key;
    for (BYTE i = 0; i < actual.subAuthorityCount; ++i)
        EXPECT_EQ(actual.subAuthorities[i], expected.subAuthorities[i]) << key << " #" << int(i);
    EXPECT_EQ(actual.allowed, expected.allowed) << key;
    EXPECT_EQ(actual.denied, expected.denied) << key;
}

} // namespace

TEST(PermissionParameters, EachKeyTakesItsValueOrRefusesBadOnes)
{
    const char* nine[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Keys match in any case. IDENTIFIERAUTHORITY takes 0 to 255, and without fields it is Taken
    // and leaves the grant at its default. SUBAUTHORITY takes up to eight 32-bit RIDs and refuses
    // a ninth. ALLOWED and DENIED take a decimal 32-bit mask, so "0x10" is refused. ALLOWED
    // without fields gives TakenWithoutValue. Any other key, null included, is NotAParameter.
    const ParameterCase cases[] = {
        {"IDENTIFIERAUTHORITY", {"5"}, VnParameterStatus::Taken, Authority(5)},
        {"identifierAuthority", {"255"}, VnParameterStatus::Taken, Authority(255)},
        {"IDENTIFIERAUTHORITY", {}, VnParameterStatus::Taken, {}},
        {"IDENTIFIERAUTHORITY", {"256"}, VnParameterStatus::BadNumber, {}},
        {"IDENTIFIERAUTHORITY", {"five"}, VnParameterStatus::BadNumber, {}},
        {"IDENTIFIERAUTHORITY", {"-1"}, VnParameterStatus::BadNumber, {}},
        {"SUBAUTHORITY", {"32", "545"}, VnParameterStatus::Taken, SubAuthorities({32, 545})},
        // Empty fields do not count: the RIDs are the non-empty ones in order.
        {"SubAuthority", {"32", nullptr, "545"}, VnParameterStatus::Taken, SubAuthorities({32, 545})},
        {"SUBAUTHORITY",
         {nine, nine + 8},
         VnParameterStatus::Taken,
         SubAuthorities({1, 2, 3, 4, 5, 6, 7, 8})},
        {"SUBAUTHORITY", {nine, nine + 9}, VnParameterStatus::TooManySubAuthorities, {}},
        {"SUBAUTHORITY", {"4294967296"}, VnParameterStatus::BadNumber, {}},
        {"SUBAUTHORITY", {"21", "x"}, VnParameterStatus::BadNumber, {}},
        {"ALLOWED", {"2032127"}, VnParameterStatus::Taken, Masks(0x1F01FF, 0)},
        {"allowed", {}, VnParameterStatus::TakenWithoutValue, {}},
        {"DENIED", {"4294967295"}, VnParameterStatus::Taken, Masks(0, 0xFFFFFFFF)},
        {"DENIED", {"0x10"}, VnParameterStatus::BadNumber, {}},
        {"C:\\next\\entry", {"1"}, VnParameterStatus::NotAParameter, {}},
        {nullptr, {}, VnParameterStatus::NotAParameter, {}},
    };
    for (const ParameterCase& c : cases) {
        VnSidGrant grant;
        EXPECT_EQ(TakePermissionParameter(c.key, c.fields, grant), c.status) << (c.key ? c.key : "(null)");
        // The grant is checked only when a value was taken.
        if (c.status == VnParameterStatus::Taken || c.status == VnParameterStatus::TakenWithoutValue)
            ExpectSameGrant(grant, c.expected, c.key);
    }
}

TEST(PermissionParameters, LaterLineOfTheSameKeyReplacesTheEarlier)
{
    VnSidGrant grant;
    const char* first[] = {"21", "1", "2", "3"};
    const char* second[] = {"32", "545"};
    // The second list replaces the first instead of adding to it, so four RIDs become two.
    TakePermissionParameter("SUBAUTHORITY", first, grant);
    TakePermissionParameter("SUBAUTHORITY", second, grant);
    ExpectSameGrant(grant, SubAuthorities({32, 545}), "SUBAUTHORITY");
}

class EveryoneGrant : public TempFolderTest
{
protected:
    SecurityStore m_store;
};

TEST_F(EveryoneGrant, FolderTreeGetsTheEntriesMergedIntoEachObjectsOwnDaclExceptDotFolders)
{
    MakeFile("a.txt");
    MakeFile(".profile");
    MakeFolder("sub");
    MakeFile("sub\\b.txt");
    MakeFolder(".hidden");
    MakeFile(".hidden\\c.txt");
    const char* const objects[] = {"a.txt", ".profile", "sub", "sub\\b.txt", ".hidden", ".hidden\\c.txt"};
    // The root grants Everyone full control, which the grant must narrow.
    m_store.Put(m_root, "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)");
    for (const char* object : objects)
        m_store.Put(Path(object), "D:(A;OICI;FA;;;SY)");
    // An entry of the file's own stays: the folder's DACL is not copied over it.
    m_store.Put(Path("sub\\b.txt"), "D:(D;;FA;;;BG)(A;OICI;FA;;;SY)");

    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    ASSERT_EQ(helper.GrantEveryone(m_root.c_str(), true, kVnReadAndExecute, false), 0u);

    // SET_ACCESS: Everyone's full control is replaced by the requested access.
    EXPECT_THAT(m_store.Aces(m_root), UnorderedElementsAre(kSystemFull, kAdminsAll, kEveryoneReadExecute));
    for (const char* object : {"a.txt", ".profile", "sub"})
        EXPECT_THAT(m_store.Aces(Path(object)),
                    UnorderedElementsAre(kSystemFull, kAdminsAll, kEveryoneReadExecute))
            << object;
    EXPECT_THAT(
        m_store.Aces(Path("sub\\b.txt")),
        UnorderedElementsAre("D 00 001F01FF S-1-5-32-546", kSystemFull, kAdminsAll, kEveryoneReadExecute));
    // Folders whose names start with a dot are skipped along with everything they hold, while a
    // dot file such as .profile is still changed.
    EXPECT_EQ(m_store.Writes(Path(".hidden")), 0);
    EXPECT_EQ(m_store.Writes(Path(".hidden\\c.txt")), 0);
}

TEST_F(EveryoneGrant, FileAloneIsChangedAndNothingBesideIt)
{
    MakeFile("target.txt");
    MakeFile("beside.txt");
    m_store.Put(Path("target.txt"), "D:(A;;FA;;;SY)");
    m_store.Put(Path("beside.txt"), "D:(A;;FA;;;SY)");
    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    ASSERT_EQ(helper.GrantEveryone(Path("target.txt").c_str(), false, kVnFullControl, true), 0u);
    // The file's own SY entry keeps its flags at 00, while the added Administrators and Everyone
    // entries carry 03 even on a file.
    EXPECT_THAT(m_store.Aces(Path("target.txt")),
                UnorderedElementsAre("A 00 001F01FF S-1-5-18", kAdminsAll, kEveryoneAll));
    // The file beside the target is never written.
    EXPECT_EQ(m_store.Writes(Path("beside.txt")), 0);
}

TEST_F(EveryoneGrant, InheritanceStateOfEachObjectIsCarriedOver)
{
    struct Case
    {
        const char* name;
        const char* sddl;
        SECURITY_DESCRIPTOR_CONTROL expected;
    };
    const Case cases[] = {
        {"plain", "D:(A;;FA;;;SY)", 0},
        {"auto", "D:AI(A;;FA;;;SY)", SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED},
        {"protected", "D:P(A;;FA;;;SY)", SE_DACL_PROTECTED},
        // Both at once is the usual state of a protected folder: it must stay protected.
        {"both", "D:PAI(A;;FA;;;SY)", SE_DACL_PROTECTED | SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED},
    };
    // Only these three control bits are compared.
    const SECURITY_DESCRIPTOR_CONTROL inheritance =
        SE_DACL_PROTECTED | SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
    m_store.Put(m_root, "D:(A;OICI;FA;;;SY)");
    for (const Case& c : cases) {
        MakeFolder(c.name);
        m_store.Put(Path(c.name), c.sddl);
    }
    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    ASSERT_EQ(helper.GrantEveryone(m_root.c_str(), true, kVnReadAndExecute, false), 0u);
    for (const Case& c : cases) {
        EXPECT_EQ(m_store.Control(Path(c.name)) & inheritance, c.expected) << c.name;
        // Each folder is written exactly once and keeps its own inheritance bits.
        EXPECT_EQ(m_store.Writes(Path(c.name)), 1) << c.name;
    }
}

TEST_F(EveryoneGrant, FailuresEndTheGrantWithTheirCode)
{
    MakeFolder("sub");
    MakeFile("sub\\locked.txt");
    m_store.Put(m_root, "D:(A;OICI;FA;;;SY)");
    m_store.Put(Path("sub"), "D:(A;OICI;FA;;;SY)");
    m_store.Put(Path("sub\\locked.txt"), "D:(A;;FA;;;SY)");
    // Writes to this one file fail with access denied, and the whole grant ends with that code.
    m_store.FailWritesTo(Path("sub\\locked.txt"), ERROR_ACCESS_DENIED);
    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    EXPECT_EQ(helper.GrantEveryone(m_root.c_str(), true, kVnReadAndExecute, false),
              DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(helper.GrantEveryone(Path("missing").c_str(), true, kVnReadAndExecute, false),
              DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(helper.GrantEveryone("", true, kVnReadAndExecute, false), DWORD(ERROR_INVALID_PARAMETER));

    // A missing setEntriesInAcl makes the grant return ERROR_FILE_NOT_FOUND.
    VnSecurityFunctions unresolved = m_store.Functions();
    unresolved.setEntriesInAcl = nullptr;
    CVnPermissionsHelper partial{CLogger(), unresolved};
    EXPECT_EQ(partial.GrantEveryone(m_root.c_str(), true, kVnReadAndExecute, false),
              DWORD(ERROR_FILE_NOT_FOUND));
}

// A user who can write the tree links a file they may not change (here "elsewhere\\secret.txt") into it
// under a second name: a grant on that name would reach the file itself. Named, it fails the line; met in
// the tree, it alone is left and the rest of the tree is changed.
TEST_F(EveryoneGrant, AFileWithASecondNameKeepsItsListAndTheRestOfTheTreeIsChanged)
{
    struct Case
    {
        const char* name;
        const char* granted;
        bool isFile;
        DWORD result;
        int neighbourWrites;
    };
    // Naming the linked file fails with ERROR_TOO_MANY_LINKS and leaves its neighbours unwritten.
    // Granting the whole tree passes over the linked file and writes each neighbour once.
    const Case cases[] = {{"the file named", "tree\\linked.txt", true, ERROR_TOO_MANY_LINKS, 0},
                          {"a file in the tree", "tree", false, ERROR_SUCCESS, 1}};
    MakeFolder("elsewhere");
    MakeFile("elsewhere\\secret.txt");
    MakeFolder("tree");
    MakeFile("tree\\aa.txt");
    MakeFile("tree\\zz.txt");
    ASSERT_TRUE(
        CreateHardLinkA(Path("tree\\linked.txt").c_str(), Path("elsewhere\\secret.txt").c_str(), nullptr));
    for (const Case& c : cases) {
        // Every object's DACL is set again before each case.
        for (const char* object :
             {"tree", "tree\\linked.txt", "elsewhere\\secret.txt", "tree\\aa.txt", "tree\\zz.txt"})
            m_store.Put(Path(object), "D:(A;;FA;;;SY)");
        CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
        EXPECT_EQ(helper.GrantEveryone(Path(c.granted).c_str(), true, kVnFullControl, c.isFile), c.result)
            << c.name;
        EXPECT_EQ(m_store.Writes(Path("tree\\linked.txt")), 0) << c.name;
        EXPECT_EQ(m_store.Writes(Path("elsewhere\\secret.txt")), 0) << c.name;
        for (const char* neighbour : {"tree\\aa.txt", "tree\\zz.txt"})
            EXPECT_EQ(m_store.Writes(Path(neighbour)), c.neighbourWrites) << c.name << ": " << neighbour;
    }
}

namespace {

BOOL WINAPI NoAdministratorsSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD r0, DWORD r1, DWORD r2,
                                DWORD r3, DWORD r4, DWORD r5, DWORD r6, DWORD r7, PSID* sid)
{
    // Fails only the two-RID request whose second RID is the administrators alias, and passes
    // every other SID to the real function.
    if (count == 2 && r1 == DOMAIN_ALIAS_RID_ADMINS) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return AllocateAndInitializeSid(authority, count, r0, r1, r2, r3, r4, r5, r6, r7, sid);
}

} // namespace

TEST_F(EveryoneGrant, WithoutTheAdministratorsSidEveryoneIsNotWidenedAndNothingIsWritten)
{
    m_store.Put(m_root, "D:(A;OICI;FA;;;SY)");
    VnSecurityFunctions functions = m_store.Functions();
    functions.allocateAndInitializeSid = NoAdministratorsSid;
    CVnPermissionsHelper helper{CLogger(), functions};
    // The allocation's error code is returned and the root is not written.
    EXPECT_EQ(helper.GrantEveryone(m_root.c_str(), true, kVnReadAndExecute, false),
              DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(m_store.Writes(m_root), 0);
}

VnSidGrant Users(DWORD allowed, DWORD denied)
{
    // The account S-1-5-32-545, with the given allowed and denied masks.
    VnSidGrant grant = Masks(allowed, denied);
    grant.hasAuthority = true;
    grant.authority = 5;
    grant.subAuthorityCount = 2;
    grant.subAuthorities[0] = 32;
    grant.subAuthorities[1] = 545;
    return grant;
}

using SidGrant = EveryoneGrant;

TEST_F(SidGrant, GrantsTheAccountOnceAndAGrantAlreadyGivenChangesNothing)
{
    MakeFile("a.txt");
    m_store.Put(m_root, "D:AI(A;OICI;FA;;;SY)");
    m_store.Put(Path("a.txt"), "D:(A;OICI;FA;;;SY)");
    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    // 2032127 is 0x1F01FF, matching kUsersModify, and the grant reaches a.txt as well.
    ASSERT_EQ(helper.GrantSid(m_root.c_str(), Users(2032127, 0), false, true), 0u);
    EXPECT_THAT(m_store.Aces(m_root), UnorderedElementsAre(kSystemFull, kUsersModify));
    EXPECT_THAT(m_store.Aces(Path("a.txt")), UnorderedElementsAre(kSystemFull, kUsersModify));

    // Repeating the same grant writes nothing more, so each object stays at one write.
    ASSERT_EQ(helper.GrantSid(m_root.c_str(), Users(2032127, 0), false, true), 0u);
    EXPECT_EQ(m_store.Writes(m_root), 1);
    EXPECT_EQ(m_store.Writes(Path("a.txt")), 1);
    // A part of what is granted already is no new access either.
    ASSERT_EQ(helper.GrantSid(m_root.c_str(), Users(FILE_GENERIC_READ, 0), false, true), 0u);
    EXPECT_EQ(m_store.Writes(m_root), 1);
}

TEST_F(SidGrant, OnlyTheMaskNotYetGivenIsAddedAndNonInheritableEntriesDoNotCount)
{
    m_store.Put(m_root, "D:(A;OICI;FA;;;BU)(D;;0x2;;;BU)");
    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    // The existing inheritable allow for Users already covers the allowed mask, so no allow entry
    // is added. The non-inheritable deny of 2 does not count, so an inheritable deny is added
    // beside it.
    ASSERT_EQ(helper.GrantSid(m_root.c_str(), Users(2032127, 2), false, false), 0u);
    EXPECT_THAT(m_store.Aces(m_root), UnorderedElementsAre("D 03 00000002 S-1-5-32-545",
                                                           "D 00 00000002 S-1-5-32-545", kUsersModify));
}

TEST_F(SidGrant, IncompleteAccountIsRefused)
{
    m_store.Put(m_root, "D:(A;OICI;FA;;;SY)");
    CVnPermissionsHelper helper{CLogger(), m_store.Functions()};
    VnSidGrant noAuthority = Users(1, 0);
    noAuthority.hasAuthority = false;
    VnSidGrant noRid = Users(1, 0);
    noRid.subAuthorityCount = 0;
    // A grant with no authority or with no RID is refused, and the DACL stays as it was.
    EXPECT_EQ(helper.GrantSid(m_root.c_str(), noAuthority, false, true), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(helper.GrantSid(m_root.c_str(), noRid, false, true), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_THAT(m_store.Aces(m_root), UnorderedElementsAre(kSystemFull));
}

// Under Wine the real functions accept the write but keep no DACL; real Windows reads back the entries.
TEST_F(EveryoneGrant, RealSecurityFunctionsAcceptTheGrantOnAFolderTree)
{
    MakeFolder("sub");
    MakeFile("sub\\b.txt");
    // Without a function table, the helper uses the system's own security functions.
    CVnPermissionsHelper helper{CLogger()};
    EXPECT_EQ(helper.GrantEveryone(m_root.c_str(), true, kVnReadAndExecute, false), 0u);
    EXPECT_EQ(helper.GrantEveryone(Path("missing").c_str(), true, kVnReadAndExecute, false),
              DWORD(ERROR_FILE_NOT_FOUND));
    DWORD result = helper.GrantSid(m_root.c_str(), Users(2032127, 0), false, true);
    if (result == ERROR_CALL_NOT_IMPLEMENTED)
        GTEST_SKIP() << "no GetExplicitEntriesFromAclA here (Wine); real Windows runs the account form";
    EXPECT_EQ(result, 0u);
}
