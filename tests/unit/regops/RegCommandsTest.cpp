/*
 * Drives the registry commands of CInfFile: scrambled-value writing, link creation, link deletion
 * and 64-bit tree deletion. Each test writes a one-section script to a temporary folder and calls
 * a handler on section "s". All keys live under HKLM\Software\VnRegOpsTest, which is removed
 * before and after every test, and results are read back in both WOW64 views through the VnRegTest
 * helpers. Tests skip unless IsWow64 reports a 32-bit process on a 64-bit system. RegCommandInf
 * only exposes m_osFacts, so a test can replace the OS query with its own facts.
 */
#include "RegistryFixture.h"

#include "inf/InfFile.h"
#include "platform/OsInfo.h"
#include "platform/RegValue.h"
#include "platform/RegistryLink.h"
#include "platform/TextConvert.h"
#include "support/ScriptFile.h"
#include "support/ScriptFolderTest.h"

using namespace VnRegTest;

namespace {

using Bytes = std::vector<BYTE>;
using Command = DWORD (CInfFile::*)(const char* section, DWORD installType);

class RegCommandInf : public CInfFile
{
public:
    using CInfFile::m_osFacts;
};

// Prefix of every value line: root and key, to which a test appends the value name, flags and
// data.
const std::string kLine = "HKLM,Software\\VnRegOpsTest,";

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class RegCommands : public VnTest::ScriptFolderTest
{
protected:
    RegCommands() : ScriptFolderTest("vnregops", false) {}
    void SetUp() override
    {
        // The skip comes before the base SetUp, so a skipped run creates no folder and touches no
        // keys.
        if (!IsWow64())
            GTEST_SKIP() << "the registry commands address both views of a 64-bit system";
        ScriptFolderTest::SetUp();
        RemoveTestKeys();
    }
    void TearDown() override
    {
        // The script object is released before the keys and the folder it was loaded from are
        // removed.
        m_inf = CVnPtr<RegCommandInf>();
        RemoveTestKeys();
        ScriptFolderTest::TearDown();
    }

    // Opens a script whose section [s] holds the lines.
    RegCommandInf& Open(const std::vector<std::string>& lines, DWORD installType = VN_INSTALL)
    {
        // The lines follow a "[s]" header with CRLF endings and are wrapped in the version header
        // the parser expects.
        std::string text = "[s]\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        std::string script = VnTest::WriteTextFile(Path("reg.inf"), VnTest::WithVersionHeader(text));
        // Each Open replaces the previous script, so the returned reference is valid only until
        // the next Open or TearDown.
        m_inf = CVnPtr<RegCommandInf>(new RegCommandInf());
        EXPECT_TRUE(
            VnTest::InitScript(*m_inf.Get(), script, installType, "{TEST-APP}", FALSE, m_cleanup.Get()));
        return *m_inf.Get();
    }
    DWORD Run(Command command, const std::vector<std::string>& lines, DWORD installType = VN_INSTALL)
    {
        RegCommandInf& inf = Open(lines, installType);
        // Calling through a member pointer lets one helper drive any handler that takes a section
        // name and an install type.
        return (inf.*command)("s", installType);
    }
    static void Link(const std::string& link, const std::string& target)
    {
        // The link is made at the HKLM path link, converted with CP_ACP, and points to target's
        // native path as seen in the 64-bit view.
        ASSERT_EQ(CreateRegistryLink(HKEY_LOCAL_MACHINE, VnToWide(link, CP_ACP).c_str(),
                                     NativePath(KEY_WOW64_64KEY, target).c_str(), {true, true}),
                  ERROR_SUCCESS);
    }

    CVnPtr<RegCommandInf> m_inf;
};

} // namespace

TEST_F(RegCommands, HandlersRefuseAMissingSectionOrInstallType)
{
    for (Command command : {&CInfFile::_ProcessRegObfuscate, &CInfFile::_ProcessRegLink,
                            &CInfFile::_ProcessDelRegLink, &CInfFile::_ProcessDelReg64}) {
        RegCommandInf& inf = Open({kLine + "v,,x"});
        // A null or empty section name and an install type of 0 are each refused with
        // ERROR_INVALID_PARAMETER.
        EXPECT_EQ((inf.*command)("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ((inf.*command)(nullptr, VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ((inf.*command)("s", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Every refusal happens before anything is written, so the test key never appears.
    EXPECT_FALSE(KeyExists(0, kKey));
}

// Uninstalling only adds a warning: the values are written all the same.
TEST_F(RegCommands, RegObfuscateStoresEveryTypeScrambled)
{
    const struct
    {
        const char* line;
        const char* name;
        DWORD type;
        Bytes plain;
    } cases[] = {
        {"Sz,,text", "Sz", REG_SZ, Text(std::string("text\0", 5))},
        {"Expand,0x20000,a:b", "Expand", REG_EXPAND_SZ, Text(std::string("a:b\0", 4))},
        {"Multi,0x10000,a,bc", "Multi", REG_MULTI_SZ, Text(std::string("a\0bc\0\0", 6))},
        {"Dword,0x10001,4096", "Dword", REG_DWORD, {0x00, 0x10, 0x00, 0x00}},
        {"Octal,0200001,0x7f", "Octal", REG_DWORD, {0x7F, 0x00, 0x00, 0x00}},
        {"Bin,1,0a,ff,1", "Bin", REG_BINARY, {0x0A, 0xFF, 0x01}},
        {"Stops,1,0a,,ff", "Stops", REG_BINARY, {0x0A}},
        {"None,0x20001,01", "None", REG_NONE, {0x01}},
        {",,default", nullptr, REG_SZ, Text(std::string("default\0", 8))},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back(kLine + c.line);
    ASSERT_EQ(Run(&CInfFile::_ProcessRegObfuscate, lines, VN_UNINSTALL), 0u);
    // Each value reads back through ReadScrambled with its original type and bytes, yet its raw
    // registry type is REG_BINARY.
    for (const auto& c : cases) {
        DWORD type = 99;
        Bytes plain;
        ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED, c.name, &type, &plain), ERROR_SUCCESS) << c.line;
        EXPECT_EQ(type, c.type) << c.line;
        EXPECT_EQ(plain, c.plain) << c.line;
        DWORD stored = 0;
        EXPECT_TRUE(ReadValue(0, kKey, c.name, &stored).has_value());
        EXPECT_EQ(stored, static_cast<DWORD>(REG_BINARY)) << c.line;
    }
    // The record's header: N = 4 and type 4 for the DWORD.
    Bytes record = ReadValue(0, kKey, "Dword").value_or(Bytes());
    // 36 bytes is a 32-byte header followed by the 4 DWORD bytes.
    ASSERT_EQ(record.size(), 36u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 16),
              (Bytes{'V', 'N', 'R', 'G', 1, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0}));
}

TEST_F(RegCommands, RegObfuscateViewsAndKeyOnly)
{
    // With both 0x1000 and 0x4000 set, as in 0x5000, the value lands only in the 64-bit view; the
    // two key-only lines create keys without values.
    ASSERT_EQ(
        Run(&CInfFile::_ProcessRegObfuscate,
            {kLine + "v,0x1000,sixty-four", kLine + "v,0x4000,thirty-two", kLine + "both,0x5000,64",
             "HKLM,Software\\VnRegOpsTest\\K64,,0x1010", "HKLM,Software\\VnRegOpsTest\\Common,,0x2000"}),
        0u);
    Bytes plain;
    DWORD type = 0;
    ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED | VNREG_64BIT_VIEW, "v", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, Text(std::string("sixty-four\0", 11)));
    ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED | VNREG_32BIT_VIEW, "v", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, Text(std::string("thirty-two\0", 11)));
    EXPECT_TRUE(ReadValue(KEY_WOW64_64KEY, kKey, "both").has_value());
    EXPECT_FALSE(ReadValue(KEY_WOW64_32KEY, kKey, "both").has_value());
    EXPECT_TRUE(KeyExists(KEY_WOW64_64KEY, std::string(kKey) + "\\K64"));
    EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY, std::string(kKey) + "\\K64"));
    EXPECT_TRUE(KeyExists(KEY_WOW64_32KEY, std::string(kKey) + "\\Common"));
    // The key-only line creates K64 but gives it no default value.
    EXPECT_FALSE(ReadValue(KEY_WOW64_64KEY, std::string(kKey) + "\\K64", "").has_value());
}

TEST_F(RegCommands, RegObfuscateAppendsToAScrambledMultiString)
{
    // The second line (0x11008) appends "c" to the scrambled multi-string, giving a\0b\0c\0\0.
    ASSERT_EQ(Run(&CInfFile::_ProcessRegObfuscate, {kLine + "m,0x11000,a,b", kLine + "m,0x11008,c"}), 0u);
    Bytes plain;
    DWORD type = 0;
    ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED | VNREG_64BIT_VIEW, "m", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, Text(std::string("a\0b\0c\0\0", 7)));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));

    // A value of another type is not appended to.
    ASSERT_EQ(Run(&CInfFile::_ProcessRegObfuscate, {kLine + "s,0,text", kLine + "s,0x10008,c"}),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The failed append leaves the earlier REG_SZ value exactly as it was written.
    ASSERT_EQ(ReadScrambled(VNREG_OBFUSCATED, "s", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, Text(std::string("text\0", 5)));
}

// NOCLOBBER and OVERWRITEONLY look for the value in the view the line writes to, and DELVAL deletes
// there: the twin in the other view is another value.
TEST_F(RegCommands, RegObfuscateExistenceFlagsAndDeletionWorkInTheLinesView)
{
    WriteString(KEY_WOW64_32KEY, kKey, "only32", "old");
    WriteString(KEY_WOW64_32KEY, kKey, "only32b", "old");
    WriteString(KEY_WOW64_64KEY, kKey, "in64", "old");
    WriteString(KEY_WOW64_64KEY, kKey, "in64b", "old");
    WriteString(KEY_WOW64_32KEY, kKey, "twin", "32");
    WriteString(KEY_WOW64_64KEY, kKey, "twin", "64");
    // 0x1002 skips values that already exist in the 64-bit view; 0x1020 writes only over existing
    // ones; 0x1004 deletes. Deleting a missing or unnamed value is not an error.
    ASSERT_EQ(
        Run(&CInfFile::_ProcessRegObfuscate,
            {kLine + "only32,0x1002,new", kLine + "in64,0x1002,new", kLine + "only32b,0x1020,new",
             kLine + "in64b,0x1020,new", kLine + "twin,0x1004", kLine + "missing,0x1004", kLine + ",0x4"}),
        0u);
    Bytes plain;
    DWORD type = 0;
    // only32 existed only in the 32-bit view, so the no-clobber line still wrote it in the 64-bit
    // view.
    EXPECT_EQ(ReadScrambled(VNREG_OBFUSCATED | VNREG_64BIT_VIEW, "only32", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, kKey, "in64"), "old");
    EXPECT_FALSE(ReadValue(KEY_WOW64_64KEY, kKey, "only32b").has_value());
    EXPECT_EQ(ReadScrambled(VNREG_OBFUSCATED | VNREG_64BIT_VIEW, "in64b", &type, &plain), ERROR_SUCCESS);
    EXPECT_EQ(ReadString(KEY_WOW64_32KEY, kKey, "only32"), "old");
    EXPECT_EQ(ReadString(KEY_WOW64_32KEY, kKey, "only32b"), "old");
    // Only the 64-bit twin is deleted; the 32-bit value of the same name survives.
    EXPECT_FALSE(ReadValue(KEY_WOW64_64KEY, kKey, "twin").has_value());
    EXPECT_EQ(ReadString(KEY_WOW64_32KEY, kKey, "twin"), "32");

    // Without a value name both flags are ignored.
    ASSERT_EQ(Run(&CInfFile::_ProcessRegObfuscate, {kLine + ",0x1002,default"}), 0u);
    EXPECT_TRUE(ReadValue(KEY_WOW64_64KEY, kKey, "").has_value());
}

TEST_F(RegCommands, RegObfuscateBadLinesStopWithTheirCodeAndWriteNothing)
{
    const struct
    {
        std::string line;
        DWORD result;
    } cases[] = {
        {"hklm,Software\\VnRegOpsTest,v,,x", ERROR_INVALID_PARAMETER},
        {",Software\\VnRegOpsTest,v,,x", ERROR_INVALID_PARAMETER},
        {"HKEY_LOCAL_MACHINE,Software\\VnRegOpsTest,v,,x", ERROR_INVALID_PARAMETER},
        {kLine + "v,zz,x", ERROR_INVALID_PARAMETER},
        {kLine + "v,-1,x", ERROR_INVALID_PARAMETER},
        {kLine + "v,0x100000000,x", ERROR_INVALID_PARAMETER},
        {kLine + "v,0x40000,x", ERROR_INVALID_PARAMETER},
        {kLine + "v,0x40001,01", ERROR_INVALID_PARAMETER},
        {kLine + "v,0", ERROR_INVALID_PARAMETER},
        {kLine + "v,1,100", ERROR_INVALID_DATA},
        {kLine + "v,1,zz", ERROR_INVALID_DATA},
        {kLine + "v,0x10001,12x", ERROR_INVALID_PARAMETER},
        {kLine + "v,0x10001,4294967296", ERROR_INVALID_PARAMETER},
        {kLine + "v,0x10008,c", ERROR_FILE_NOT_FOUND},
        {kLine + "v,0x8,c", ERROR_INVALID_PARAMETER},
        {"HKLM,,v,4", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // A good line follows each bad one; the section stops with the bad line's code, and no key
        // appears in either view.
        EXPECT_EQ(Run(&CInfFile::_ProcessRegObfuscate, {c.line, kLine + "after,,x"}), c.result) << c.line;
        // A refused line is not recorded as the failed line: GetFailedLine stays 0.
        EXPECT_EQ(m_inf->GetFailedLine(), 0) << c.line;
        EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY, kKey)) << c.line;
        EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, kKey)) << c.line;
    }
}

// The first two lines make the link, in either order; the third was never meant to be one.
TEST_F(RegCommands, RegLinkMakesOneLinkFromTheFirstTwoLines)
{
    WriteString(KEY_WOW64_64KEY, std::string(kKey) + "\\Target", "which", "target");
    // Line names match case-insensitively ("linkkey"); the first LinkKey and Target lines make the
    // link even when uninstalling, and the later LinkKey line creates nothing.
    ASSERT_EQ(Run(&CInfFile::_ProcessRegLink,
                  {"Target=HKLM,Software\\VnRegOpsTest\\Target", "linkkey=HKLM,Software\\VnRegOpsTest\\Link",
                   "LinkKey=HKLM,Software\\VnRegOpsTest\\Other"},
                  VN_UNINSTALL),
              0u);
    EXPECT_TRUE(LinkExists(KEY_WOW64_64KEY, std::string(kKey) + "\\Link"));
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, std::string(kKey) + "\\Link", "which"), "target");
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, std::string(kKey) + "\\Other"));
}

TEST_F(RegCommands, RegLinkRefusesIncompleteSectionsAndOtherRoots)
{
    const std::string link = "LinkKey=HKLM,Software\\VnRegOpsTest\\Link";
    const std::string target = "Target=HKLM,Software\\VnRegOpsTest\\Target";
    const struct
    {
        std::vector<std::string> lines;
        DWORD result;
    } cases[] = {
        {{link}, ERROR_INVALID_PARAMETER},
        {{link, link}, ERROR_INVALID_PARAMETER},
        {{link, "Source=HKLM,Software\\VnRegOpsTest\\Target"}, ERROR_INVALID_PARAMETER},
        {{"LinkKey=hklm,Software\\VnRegOpsTest\\Link", target}, ERROR_INVALID_PARAMETER},
        {{link, "Target=HKCU,Software\\VnRegOpsTest\\Target"}, ERROR_INVALID_PARAMETER},
        {{link, "Target=HKU,.DEFAULT"}, ERROR_INVALID_PARAMETER},
        {{"LinkKey=HKLM", target}, ERROR_INVALID_PARAMETER},
        {{link, "Target=HKLM"}, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(&CInfFile::_ProcessRegLink, c.lines), c.result) << testing::PrintToString(c.lines);
        EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, kKey)) << testing::PrintToString(c.lines);
    }
}

TEST_F(RegCommands, RegLinkBeforeVistaIsNotImplemented)
{
    RegCommandInf& inf =
        Open({"LinkKey=HKLM,Software\\VnRegOpsTest\\Link", "Target=HKLM,Software\\VnRegOpsTest"});
    // Reporting version 5.2 on AMD64 makes the handler refuse with ERROR_CALL_NOT_IMPLEMENTED
    // before any key is made.
    inf.m_osFacts = [](VnOsSectionFacts* facts) {
        *facts = {PROCESSOR_ARCHITECTURE_AMD64, 5, 2};
        return true;
    };
    EXPECT_EQ(inf._ProcessRegLink("s", VN_INSTALL), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, kKey));
}

TEST_F(RegCommands, DelRegLinkDeletesTheLinkAndLeavesItsTarget)
{
    const std::string target = std::string(kKey) + "\\Target";
    WriteString(KEY_WOW64_64KEY, target + "\\sub", "which", "target");
    Link(std::string(kKey) + "\\Link", target);
    // The second line names the ordinary Target key, which survives together with its subkey.
    ASSERT_EQ(Run(&CInfFile::_ProcessDelRegLink, {"LinkKey=HKLM,Software\\VnRegOpsTest\\Link",
                                                  "LinkKey=HKLM,Software\\VnRegOpsTest\\Target"}),
              0u);
    EXPECT_FALSE(LinkExists(KEY_WOW64_64KEY, std::string(kKey) + "\\Link"));
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, std::string(kKey) + "\\Link"));
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, target + "\\sub", "which"), "target");

    const struct
    {
        std::string line;
        DWORD result;
    } cases[] = {
        {"Link=HKLM,Software\\VnRegOpsTest\\Target", ERROR_INVALID_PARAMETER},
        {"LinkKey=hklm,Software\\VnRegOpsTest\\Target", ERROR_INVALID_PARAMETER},
        {"LinkKey=HKLM", ERROR_INVALID_PARAMETER},
        {"LinkKey=HKLM,Software\\VnRegOpsTest\\Target", ERROR_FILE_NOT_FOUND},
        {"LinkKey=HKLM,Software\\VnRegOpsTest\\Link", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(&CInfFile::_ProcessDelRegLink, {c.line}), c.result) << c.line;
        EXPECT_EQ(ReadString(KEY_WOW64_64KEY, target + "\\sub", "which"), "target") << c.line;
    }
}

// The 64-bit key goes with everything below it, but no link is followed: neither one below the key
// nor the key itself when it is a link.
TEST_F(RegCommands, DelReg64DeletesTreesOfTheNativeViewWithoutFollowingLinks)
{
    const std::string tree = std::string(kKey) + "\\Tree";
    const std::string kept = std::string(kKey) + "\\Kept";
    WriteString(KEY_WOW64_64KEY, tree + "\\a\\b", "v", "x");
    WriteString(KEY_WOW64_32KEY, tree, "twin", "32");
    WriteString(KEY_WOW64_64KEY, kept + "\\sub", "which", "kept");
    // One link inside Tree and one beside it both point at Kept, so Kept surviving shows that
    // neither link was followed.
    Link(tree + "\\a\\inner", kept);
    Link(std::string(kKey) + "\\Link", kept);
    // The Missing line, with its lower-case name, still lets the section return 0.
    ASSERT_EQ(Run(&CInfFile::_ProcessDelReg64, {"64BitKey=HKLM,Software\\VnRegOpsTest\\Tree",
                                                "64bitkey=HKLM,Software\\VnRegOpsTest\\Missing",
                                                "64BitKey=HKLM,Software\\VnRegOpsTest\\Link"}),
              0u);
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, tree));
    // The 32-bit view's Tree is a separate key and keeps its value.
    EXPECT_EQ(ReadString(KEY_WOW64_32KEY, tree, "twin"), "32");
    EXPECT_FALSE(LinkExists(KEY_WOW64_64KEY, std::string(kKey) + "\\Link"));
    EXPECT_EQ(ReadString(KEY_WOW64_64KEY, kept + "\\sub", "which"), "kept");

    // Refused lines: the 32BitKey name, a root with no path, a lower-case root and an empty root.
    const std::string bad[] = {"32BitKey=HKLM,Software\\VnRegOpsTest\\Kept", "64BitKey=HKLM",
                               "64BitKey=hklm,Software\\VnRegOpsTest\\Kept",
                               "64BitKey=,Software\\VnRegOpsTest\\Kept"};
    for (const std::string& line : bad) {
        EXPECT_EQ(Run(&CInfFile::_ProcessDelReg64, {line}), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
            << line;
        EXPECT_EQ(ReadString(KEY_WOW64_64KEY, kept + "\\sub", "which"), "kept") << line;
    }
}
