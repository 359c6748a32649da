/*
 * Checks how a factory target's architecture, OS name and flags shape the paths the engine writes
 * to. Each test runs rows of inputs through one function and compares the results. The functions
 * covered are: folder redirection into an output folder under short labels, the OS version table,
 * the fixed folders of a target, environment-variable replacement, the section facts of a target,
 * and the directory-id table.
 */
#include "factory/DirectoryIdCache.h"
#include "factory/FactoryTarget.h"
#include "factory/FolderRedirection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const VnFactoryTarget kXpX86{"x86", "XP", true, ""};
const VnFactoryTarget kWin7X86{"x86", "Windows7", false, "1033"};
const VnFactoryTarget kWin10X64{"x64", "Windows10", true, ""};

// One redirection case; oldTarget picks the older folder layout ("Documents and Settings") over
// the newer one (ProgramData), and label is compared as a C string.
struct RedirectRow
{
    const char* path;
    bool oldTarget;
    const char* expected; // null: not redirected
    const char* label;
};

TEST(FolderRedirection, MapsTargetFoldersIntoTheOutputFolderByWholeComponents)
{
    // Matching ignores case ("c:\\PROGRAM FILES" becomes O\\PF) and the most specific prefix wins,
    // so "Program Files (x86)\\Common Files" gives C6 rather than P6.
    const RedirectRow rows[] = {
        {"C:\\Program Files\\Varnex", false, "O\\PF\\Varnex", "Program Files"},
        {"c:\\PROGRAM FILES", false, "O\\PF", "Program Files"},
        {"C:\\Program Files (x86)\\Varnex\\a.dll", false, "O\\P6\\Varnex\\a.dll", "%ProgramFiles(x86)%"},
        {"C:\\Program Files (x86)\\Common Files\\V", false, "O\\C6\\V", "%CommonProgramFiles(x86)%"},
        {"C:\\Program Files\\Common Files", false, "O\\CF", "Common Files"},
        {"C:\\Windows\\system32", false, "O\\SR\\system32", "System Root"},
        {"C:\\ProgramData\\Varnex", false, "O\\AU\\Varnex", "%ALLUSERSPROFILE%"},
        {"C:\\Users\\UserName\\AppData\\Roaming\\V", false, "O\\AD\\V", "%APPDATA%"},
        {"C:\\Documents and Settings\\All Users\\V", true, "O\\AU\\V", "%ALLUSERSPROFILE%"},
        {"C:\\Documents and Settings\\UserName\\Application Data", true, "O\\AD", "%APPDATA%"},
        // An old target has no ProgramData, a new one no "Documents and Settings".
        {"C:\\ProgramData\\Varnex", true, nullptr, nullptr},
        {"C:\\Documents and Settings\\All Users", false, nullptr, nullptr},
        // The temporary folders of the program-files rules stay where they are.
        {"C:\\Program Files\\Varnex\\TEMP\\x", false, nullptr, nullptr},
        {"C:\\Program Files (x86)\\Varnex\\Temp\\x", false, nullptr, nullptr},
        {"C:\\Program Files\\Common Files\\Temp\\x", false, "O\\CF\\Temp\\x", "Common Files"},
        // A longer name is another folder, not a child.
        {"C:\\Program Filesystem\\x", false, nullptr, nullptr},
        {"C:\\WindowsApps", false, nullptr, nullptr},
        {"C:\\Program Files (x86)Extra", false, nullptr, nullptr},
        // Shorter than any prefix.
        {"C:\\Prog", false, nullptr, nullptr},
        {"C:", false, nullptr, nullptr},
        {"C", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"D:\\Data", false, nullptr, nullptr},
    };
    // A row with no expected path must give no redirection; any other row must give both the path
    // and the label.
    for (const RedirectRow& row : rows) {
        std::optional<VnRedirection> redirected = VnRedirectTargetPath(row.path, "O", row.oldTarget);
        if (!row.expected) {
            // On failure, prints the path it was wrongly redirected to.
            EXPECT_FALSE(redirected) << row.path << " -> " << (redirected ? redirected->path : "");
            continue;
        }
        // ASSERT stops this test before redirected is dereferenced when it is empty.
        ASSERT_TRUE(redirected) << row.path;
        EXPECT_EQ(row.expected, redirected->path) << row.path;
        EXPECT_STREQ(row.label, redirected->label) << row.path;
    }
}

TEST(FactoryTarget, VersionFoldersAndFixedFoldersFollowTheTarget)
{
    // The OS name is matched exactly: "xp" is unknown, and unknown names fall back to 6.1 with
    // known false, as the "Windows11" row shows.
    struct Row
    {
        const char* os;
        unsigned major;
        unsigned minor;
        bool known;
    } rows[] = {{"2K", 5, 0, true},         {"XP", 5, 1, true},         {"VISTA", 6, 0, true},
                {"Windows7", 6, 1, true},   {"Windows8", 6, 2, true},   {"Windows8_1", 6, 3, true},
                {"Windows10", 10, 0, true}, {"Windows11", 6, 1, false}, {"xp", 6, 1, false}};
    for (const Row& row : rows) {
        VnTargetVersion version = VnTargetOsVersion(row.os);
        EXPECT_EQ(row.major, version.major) << row.os;
        EXPECT_EQ(row.minor, version.minor) << row.os;
        EXPECT_EQ(row.known, version.known) << row.os;
    }
    // The program-files folder follows the architecture: x86 targets get "Program Files", the x64
    // target here gets "Program Files (x86)".
    EXPECT_EQ("C:\\Program Files", VnTargetProgramFilesFolder(kXpX86));
    EXPECT_EQ("C:\\Program Files", VnTargetProgramFilesFolder(kWin7X86));
    EXPECT_EQ("C:\\Program Files (x86)", VnTargetProgramFilesFolder(kWin10X64));
    EXPECT_EQ("C:\\Program Files (x86)\\Common Files", VnTargetCommonFilesFolder(kWin10X64));
    // Common files does not follow the architecture alone: an x64 XP target keeps "Program
    // Files\\Common Files".
    EXPECT_EQ("C:\\Program Files\\Common Files", VnTargetCommonFilesFolder({"x64", "XP", true, ""}));
    EXPECT_EQ("C:\\Documents and Settings\\All Users", VnTargetCommonAppDataFolder(kXpX86));
    EXPECT_EQ("C:\\ProgramData", VnTargetCommonAppDataFolder(kWin7X86));

    // The OS output folder is root\\app\\arch\\OS_Major_n\\OS_Minor_m; the locale folder appends
    // Locales\\<locale>.
    EXPECT_EQ("P\\{APP}\\x64\\OS_Major_10\\OS_Minor_0", VnOsOutputFolder("P", "{APP}", kWin10X64));
    EXPECT_EQ("P\\{APP}\\x86\\OS_Major_6\\OS_Minor_1\\Locales\\1033",
              VnLocaleOutputFolder(VnOsOutputFolder("P", "{APP}", kWin7X86), "1033"));
}

TEST(FactoryTarget, EnvironmentReferencesTakeTheTargetsValues)
{
    // An x86 Windows 7 target still reads %ProgramFiles% as the (x86) folder: the table knows only old/new.
    EXPECT_EQ("C:\\Program Files (x86)\\V", VnReplaceTargetEnvironment("%ProgramFiles%\\V", false));
    // Variable names match in any case, and the flag picks the old value, so %PROGRAMFILES% gives
    // "C:\\Program Files".
    EXPECT_EQ("C:\\Program Files\\V", VnReplaceTargetEnvironment("%PROGRAMFILES%\\V", true));
    EXPECT_EQ("C:\\ProgramData;C:\\Program Files\\Common Files",
              VnReplaceTargetEnvironment("%allusersprofile%;%CommonProgramW6432%", false));
    // A variable the table lacks, such as %TEMP%, stays as written while later ones are still
    // replaced.
    EXPECT_EQ("%TEMP%\\x\\C:\\Users\\UserName\\AppData\\Roaming",
              VnReplaceTargetEnvironment("%TEMP%\\x\\%AppData%", false));
    // Stray percent signs are left alone: "100%%" is kept and the %programfiles(x86)% after them
    // is still replaced.
    EXPECT_EQ("100%%C:\\Program Files (x86)", VnReplaceTargetEnvironment("100%%%programfiles(x86)%", false));
    EXPECT_EQ("50% off", VnReplaceTargetEnvironment("50% off", false));
}

TEST(FactoryTarget, SectionFactsComeFromTheTargetNotTheMachine)
{
    // hasRow false means the target has no facts row, so no other field is checked.
    struct Row
    {
        VnFactoryTarget target;
        bool hasRow;
        bool x64;
        unsigned major;
        unsigned minor;
    } rows[] = {
        {kWin10X64, true, true, 10, 0},
        {{"x64", "XP", true, ""}, true, true, 5, 2},
        {kXpX86, true, false, 5, 1},
        {{"x86", "2K", true, ""}, true, false, 5, 0},
        {{"x64", "2K", true, ""}, false, false, 0, 0},
        {{"x64", "Windows12", true, ""}, false, false, 0, 0},
    };
    for (const Row& row : rows) {
        std::optional<VnTargetSectionFacts> facts = VnTargetSectionFactsOf(row.target);
        ASSERT_EQ(row.hasRow, facts.has_value()) << row.target.arch << " " << row.target.os;
        if (!facts)
            continue;
        EXPECT_EQ(row.x64, facts->x64);
        EXPECT_EQ(row.major, facts->major);
        EXPECT_EQ(row.minor, facts->minor);
    }
}

TEST(TargetDirectoryIds, FollowArchitectureAndAge)
{
    VnDirIdCache x86;
    InitTargetDirectoryIds(x86, "O", kXpX86);
    EXPECT_EQ("O\\PF", x86[16422]);
    EXPECT_EQ("O\\CF", x86[16427]);
    // count is used for absent ids, so the check does not depend on what [] does with a missing
    // key.
    EXPECT_EQ(0u, x86.count(16426));
    EXPECT_EQ(0u, x86.count(16428));
    EXPECT_EQ("O\\AU\\Start Menu\\Programs\\Startup", x86[16408]);
    EXPECT_EQ("O\\SR\\system32\\drivers", x86[12]);

    // On the x64 target, 16422 and 16426 both map to P6, and 16428 appears (as C6), whereas the
    // x86 XP target has neither 16426 nor 16428.
    VnDirIdCache x64;
    InitTargetDirectoryIds(x64, "O", kWin10X64);
    EXPECT_EQ("O\\P6", x64[16422]);
    EXPECT_EQ("O\\P6", x64[16426]);
    EXPECT_EQ("O\\C6", x64[16428]);
    EXPECT_EQ("O\\AU\\Microsoft\\Windows\\Start Menu\\Programs", x64[16407]);
    EXPECT_EQ("O\\SR\\system32", x64[16425]);
    EXPECT_EQ("O\\AU\\Application Data", x64[16419]);
}

} // namespace
