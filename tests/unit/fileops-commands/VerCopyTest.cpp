/*
 * Tests the version-text helpers and the VerCopy command, which places a module under
 * base\<stem>\<version>\<name>. The fixture derives every installed path from Base() and a version
 * folder named by the comma-separated version text. Preinstall seeds such folders, and
 * KitModuleWithResource corrupts a kit module's version resource. The tests cover which file ends
 * up current (m_copiedFiles), what _TakeBackFailedRun removes, restart queueing for files in use,
 * lines rejected before any change, and uninstall cleanup records.
 */
#include "CommandFixture.h"

#include "inf/ops/FileOpsText.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstring>

TEST(VersionText, WeightsOrderVersionsPartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        int weightA;
        int weightB;
    };
    // Each part at least equal to the other side's adds 1000, 100, 10 or 1 by position. For
    // "1,9,9,9" against "2,0,0,0", a loses the major part but wins the other three, giving
    // 100+10+1 = 111, while b wins only the major part, giving 1000. Equal versions therefore give
    // 1111 on both sides.
    const Case cases[] = {
        {"1,9,9,9", "2,0,0,0", 111, 1000}, // a higher major outweighs all lower parts together
        {"2,0,0,0", "2,0,0,0", 1111, 1111},
        {"7,1", "7,1,0,0", 1111, 1111},             // missing parts read as 0
        {"4294967295,0,0,0", "1,0,0,0", 1111, 111}, // parts compare unsigned
        {"", "0,0,0,0", 0, 1},
        {"", "", 0, 0},
        {"2,0,x,5", "2,0,0,0", 1111, 1111}, // reading stops at the first part that is no number
    };
    for (const Case& c : cases) {
        int a = -1;
        int b = -1;
        VnVersionWeights(c.a, &a, c.b, &b);
        EXPECT_EQ(a, c.weightA) << c.a << " vs " << c.b;
        EXPECT_EQ(b, c.weightB) << c.a << " vs " << c.b;
    }
}

TEST(VersionText, ParseSaturates)
{
    // An overflowing part is clamped to the largest 32-bit value instead of failing, and the parts
    // after it are still read.
    EXPECT_EQ(VnParseVersion("99999999999,1,2,3").part[0], 0xFFFFFFFFu);
    EXPECT_EQ(VnParseVersion("99999999999,1,2,3").part[3], 3u);
}

TEST(VersionText, NamesAndFields)
{
    EXPECT_EQ(VnFileStem("a.b.dll"), "a.b");
    EXPECT_EQ(VnFileStem("README"), "README");
    // A plain name has no folder part, no drive prefix and is not a dot entry; "C:x.dll" is
    // drive-relative and is rejected too.
    for (const char* bad : {"", ".", "..", "..\\x.dll", "a/b.dll", "C:x.dll"})
        EXPECT_FALSE(VnIsPlainName(bad)) << bad;
    EXPECT_TRUE(VnIsPlainName("mod.dll"));
    for (const char* full : {"C:\\App", "c:\\", "\\\\server\\share"})
        EXPECT_TRUE(VnIsFullPath(full)) << full;
    // A full path needs a letter drive with a backslash, or a UNC prefix. A drive-relative path, a
    // rooted path without a drive and a digit in the drive position all fail.
    for (const char* relative : {"", "App", "C:App", "\\App", "..\\App", "1:\\x"})
        EXPECT_FALSE(VnIsFullPath(relative)) << relative;

    // The destination counts as a target file only when its last part ends in a dot and three
    // characters. "x.js" has two characters, "Bin" has none, and ".dl" is too short.
    EXPECT_TRUE(VnIsTargetFileForm("C:\\App\\app2.dll"));
    EXPECT_FALSE(VnIsTargetFileForm("C:\\App\\x.js"));
    EXPECT_FALSE(VnIsTargetFileForm("C:\\App\\Bin"));
    EXPECT_FALSE(VnIsTargetFileForm(".dl"));

    uint32_t id = 0;
    EXPECT_TRUE(VnParseDirectoryId("49000", &id));
    EXPECT_EQ(id, 49000u);
    // The id must be plain decimal digits with no sign, space or suffix, and it must fit 32 bits,
    // which "4294967296" exceeds by one.
    for (const char* bad : {"", "abc", "12abc", " 12", "-1", "4294967296", "C:\\App"})
        EXPECT_FALSE(VnParseDirectoryId(bad, &id)) << bad;
}

class VerCopyTest : public CommandTest
{
protected:
    std::string Base() const { return Path("base"); }
    std::string Installed(const std::string& version) const
    {
        // The version folder sits between the stem folder and the file, so each version keeps its
        // own copy.
        return Base() + "\\vermod\\" + version + "\\vermod.dll";
    }
    // A version folder of the module holding a fixture module.
    void Preinstall(const std::string& folder, const std::string& fixture)
    {
        // CreateDirectoryPath reports success as 0 and creates the missing base and stem folders
        // as well.
        ASSERT_EQ(CreateDirectoryPath((Base() + "\\vermod\\" + folder).c_str()), 0);
        KitModule(fixture, "pre.dll");
        ASSERT_TRUE(MoveFileA(Kit("pre.dll").c_str(), Installed(folder).c_str()));
    }
    // A fixture module whose version resource has the 16-bit word at offset (from the fixed part's
    // signature) set to value.
    void KitModuleWithResource(const std::string& fixture, const std::string& name, int offset, WORD value)
    {
        KitModule(fixture, name);
        std::string bytes = ReadText(Kit(name));
        const char signature[] = {'\xBD', '\x04', '\xEF', '\xFE'};
        // Only the first match of the signature is patched. The offset is relative to it and may
        // be negative to reach bytes before it.
        size_t at = bytes.find(std::string(signature, 4));
        ASSERT_NE(at, std::string::npos);
        // The word is written in host byte order over the existing bytes, and the file length
        // stays the same.
        memcpy(&bytes[at + offset], &value, sizeof(value));
        WriteFile(Kit(name), bytes);
    }
    CVnPtr<CommandInf> OpenVerCopy(DWORD installType = VN_INSTALL)
    {
        // A single line with a quoted full base path, which VerCopy requires as shown by the
        // rejected relative form below.
        return Open("[Files]\r\nvermod.dll=\"" + Base() + "\"\r\n", installType);
    }
};

TEST_F(VerCopyTest, FirstInstallCreatesTheBaseAndTheVersionFolder)
{
    KitModule("vermod2000.dll", "vermod.dll");
    auto inf = OpenVerCopy();
    ASSERT_EQ(inf->_VerCopy("Files", VN_INSTALL), 0u);
    EXPECT_EQ(VersionOf(Installed("2,0,0,0")), "2,0,0,0");
    EXPECT_FALSE(Exists(Kit("vermod.dll"))) << "moved, not copied";
    // m_copiedFiles holds the current installed path that the script's later steps look up, not
    // the kit path.
    EXPECT_EQ(inf->m_copiedFiles, std::vector<std::string>{Installed("2,0,0,0")});
    EXPECT_EQ(inf->GetResult(), 0u);
}

TEST_F(VerCopyTest, ExistingVersionFoldersDecideWhetherTheFileIsPlaced)
{
    struct Case
    {
        const char* name;
        const char* folder;     // version folder present before
        const char* folderFile; // fixture inside it
        const char* source;     // fixture in the kit
        const char* placedIn;   // folder whose file must be the source's version afterwards
        bool moved;
    };
    // Placement follows the version comparison. An older folder gets a new sibling, a newer folder
    // wins and the source stays in the kit, and the same folder is overwritten only when its file
    // differs.
    const Case cases[] = {
        {"older folder", "1,9,9,9", "vermod1999.dll", "vermod2000.dll", "2,0,0,0", true},
        {"newer folder", "3,0,0,0", "vermod3000.dll", "vermod2500.dll", nullptr, false},
        {"same folder, other file", "2,0,0,0", "vermod2001.dll", "vermod2000.dll", "2,0,0,0", true},
        {"same folder, same file", "2,0,0,0", "vermod2000.dll", "vermod2000.dll", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty base so that folders left by the previous case do not
        // count as versions.
        DeleteDirectoryTree(Base().c_str(), TRUE);
        Preinstall(c.folder, c.folderFile);
        KitModule(c.source, "vermod.dll");
        std::string sourceVersion = VersionOf(Kit("vermod.dll"));
        std::string folderVersion = VersionOf(Installed(c.folder));
        auto inf = OpenVerCopy();

        ASSERT_EQ(inf->_VerCopy("Files", VN_INSTALL), 0u);

        EXPECT_EQ(Exists(Kit("vermod.dll")), !c.moved);
        if (c.placedIn)
            EXPECT_EQ(VersionOf(Installed(c.placedIn)), sourceVersion);
        else
            EXPECT_EQ(VersionOf(Installed(c.folder)), folderVersion);
        EXPECT_TRUE(IsFolder(Base() + "\\vermod\\" + c.folder)) << "older folders stay";
        // The current installed file is what the script's later steps look up.
        std::string current = Installed(c.placedIn ? c.placedIn : c.folder);
        EXPECT_EQ(inf->m_copiedFiles, std::vector<std::string>{current});
        // Removes the source left in the kit by the cases that do not move it, so the next
        // KitModule starts fresh.
        DeleteFileA(Kit("vermod.dll").c_str());
    }
}

TEST_F(VerCopyTest, FailedInstallRemovesTheVersionFoldersItAdded)
{
    // A first installation made the base, one into a base of other files the file's folder, an
    // upgrade only the new version's folder.
    enum class Before
    {
        Nothing,
        Base,
        OlderVersion
    };
    // After the takeback, the base, the stem folder or only the version folder must be gone,
    // depending on how much existed before the run.
    for (Before before : {Before::Nothing, Before::Base, Before::OlderVersion}) {
        SCOPED_TRACE(static_cast<int>(before));
        DeleteDirectoryTree(Base().c_str(), TRUE);
        if (before == Before::Base) {
            ASSERT_EQ(CreateDirectoryPath(Base().c_str()), 0);
        }
        if (before == Before::OlderVersion)
            Preinstall("2,0,0,0", "vermod2000.dll");
        KitModule("vermod2001.dll", "vermod.dll");
        auto inf = OpenVerCopy();
        ASSERT_EQ(inf->_VerCopy("Files", VN_INSTALL), 0u);
        ASSERT_EQ(VersionOf(Installed("2,0,0,1")), "2,0,0,1");
        EXPECT_EQ(inf->m_copiedFiles, std::vector<std::string>{Installed("2,0,0,1")});

        inf->_TakeBackFailedRun();

        EXPECT_FALSE(Exists(Base() + "\\vermod\\2,0,0,1"));
        // The stem folder stays only when an older version kept it in use.
        EXPECT_EQ(Exists(Base() + "\\vermod"), before == Before::OlderVersion);
        EXPECT_EQ(Exists(Base()), before != Before::Nothing);
        if (before == Before::OlderVersion) {
            EXPECT_EQ(VersionOf(Installed("2,0,0,0")), "2,0,0,0") << "what was there before stays";
        }
    }
}

TEST_F(VerCopyTest, OnlyPlainFolderEntriesCountAsVersions)
{
    Preinstall("2,0,0,0", "vermod2000.dll");
    // A greater name that is no folder. Wine keeps no attribute but the folder bit on folders, so a
    // folder with further bits (skipped as well) shows only on real Windows.
    WriteFile(Base() + "\\vermod\\8,0,0,0", "file");
    // A lower-version folder must not win over "2,0,0,0", and the greater-named file must be
    // skipped as no folder.
    ASSERT_TRUE(CreateDirectoryA((Base() + "\\vermod\\1,5,0,0").c_str(), nullptr));
    auto inf = OpenVerCopy();

    std::string latest;
    ASSERT_TRUE(inf->_GetLatestVersionDirectory("vermod", Base().c_str(), latest));
    EXPECT_EQ(latest, "2,0,0,0");
    // The lookup fails both when the stem has no folder and when the base itself is missing.
    EXPECT_FALSE(inf->_GetLatestVersionDirectory("other", Base().c_str(), latest));
    EXPECT_FALSE(inf->_GetLatestVersionDirectory("vermod", Path("nothing").c_str(), latest));
}

TEST_F(VerCopyTest, LockedInstalledFileIsReplacedAtRestart)
{
    Preinstall("2,0,0,0", "vermod2001.dll");
    KitModule("vermod2000.dll", "vermod.dll");
    CHandle held = HoldOpen(Installed("2,0,0,0"));
    auto inf = OpenVerCopy();

    ASSERT_EQ(inf->_VerCopy("Files", VN_INSTALL), 0u);

    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
    // The held handle blocks replacement, so the old file stays in place and the new copy's move
    // is queued as the last operation for that path.
    EXPECT_EQ(VersionOf(Installed("2,0,0,0")), "2,0,0,1") << "in use: unchanged until the restart";
    std::vector<Operation> queued = QueuedOperations();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back().second, Installed("2,0,0,0"));
}

TEST_F(VerCopyTest, BadLinesFailWithoutPlacingAnything)
{
    // 296 characters plus ".dll" make a 300-character file name.
    std::string longName(296, 'n');
    longName += ".dll";
    WriteFile(Kit("plain.dll"), "no version resource");
    WriteFile(Kit("broken.dll"), "MZ\x90 not a module");
    KitModuleWithResource("vermod2000.dll", "nosig.dll", 0, 0);     // fixed part without its signature
    KitModuleWithResource("vermod2000.dll", "nofixed.dll", -38, 0); // version block without a fixed part
    KitModule("vermod2000.dll", "vermod.dll");
    // A module named only ".dll" has an empty stem, which the case list rejects.
    KitModule("vermod2000.dll", ".dll");
    struct Case
    {
        std::string line;
        DWORD result;
    };
    const Case cases[] = {
        {"plain.dll=\"" + Base() + "\"", ERROR_INVALID_PARAMETER},
        {"broken.dll=\"" + Base() + "\"", ERROR_INVALID_PARAMETER},
        {"nosig.dll=\"" + Base() + "\"", ERROR_INVALID_PARAMETER},
        {"nofixed.dll=\"" + Base() + "\"", ERROR_INVALID_PARAMETER},
        {"vermod.dll", ERROR_INVALID_PARAMETER}, // SetupAPI reads it as vermod.dll=vermod.dll
        {"vermod.dll=relative", ERROR_INVALID_PARAMETER},
        {"..\\kit\\vermod.dll=\"" + Base() + "\"", ERROR_INVALID_PARAMETER},
        {".dll=\"" + Base() + "\"", ERROR_INVALID_PARAMETER}, // no stem: the file folder would be the base
        {longName + "=\"" + Base() + "\"", ERROR_INVALID_PARAMETER},
        {"vermod.dll=\"" + Path(std::string(230, 'b')) + "\"", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        // A valid line follows each bad one. Because the walk stops at the bad line, that valid
        // line places nothing either, so neither the base nor the long folder appears.
        auto inf = Open("[Files]\r\n" + c.line + "\r\nvermod.dll=\"" + Base() + "\"\r\n");
        EXPECT_EQ(inf->_VerCopy("Files", VN_INSTALL), c.result);
        EXPECT_EQ(inf->GetFailedSection(), "Files");
        // The bad line is the section's first line, index 0.
        EXPECT_EQ(inf->GetFailedLine(), 0) << "the walk stops at the bad line";
        EXPECT_FALSE(Exists(Base()));
        EXPECT_FALSE(Exists(Path(std::string(230, 'b'))));
        EXPECT_TRUE(inf->m_copiedFiles.empty());
    }
    EXPECT_TRUE(Exists(Kit("vermod.dll")));
}

TEST_F(VerCopyTest, AFileWhereAFolderBelongsIsKept)
{
    KitModule("vermod2000.dll", "vermod.dll");
    // A file stands in turn at the base, at the stem folder and at the version folder. Each case
    // must fail with ERROR_DIRECTORY and leave the file untouched.
    for (const std::string& file : {Base(), Base() + "\\vermod", Base() + "\\vermod\\2,0,0,0"}) {
        SCOPED_TRACE(file);
        DeleteDirectoryTree(Base().c_str(), TRUE);
        DeleteFileA(Base().c_str());
        // Creates only the parent, so that the file itself takes the place of the last folder.
        ASSERT_EQ(CreateDirectoryPath(std::string(VnPath::Parent(file)).c_str()), 0);
        WriteFile(file, "user data");
        auto inf = OpenVerCopy();

        EXPECT_EQ(inf->_VerCopy("Files", VN_INSTALL), static_cast<DWORD>(ERROR_DIRECTORY));
        EXPECT_EQ(ReadText(file), "user data");
        EXPECT_TRUE(Exists(Kit("vermod.dll")));
        EXPECT_TRUE(inf->m_copiedFiles.empty());
    }
}

TEST_F(VerCopyTest, UninstallRemovesEveryVersionAndRecordsTheFileFolder)
{
    Preinstall("1,9,9,9", "vermod1999.dll");
    Preinstall("2,0,0,0", "vermod2000.dll");
    WriteFile(Base() + "\\keep.txt", "other product");
    auto inf = OpenVerCopy(VN_UNINSTALL);

    ASSERT_EQ(inf->_VerCopy("Files", VN_UNINSTALL), 0u);

    // The whole stem folder goes with every version inside it, while other files in the base stay.
    EXPECT_FALSE(Exists(Base() + "\\vermod"));
    EXPECT_TRUE(Exists(Base() + "\\keep.txt"));
    EXPECT_EQ(CleanupKind(Base() + "\\vermod"), "0");
}

TEST_F(VerCopyTest, UninstallOfTheOneVersionRemovesItsFoldersOrQueuesThemWithTheFileInUse)
{
    for (bool inUse : {false, true}) {
        SCOPED_TRACE(inUse ? "in use" : "free");
        Preinstall("2,0,0,0", "vermod2000.dll");
        // An empty CHandle leaves the file free, so only the in-use pass queues anything.
        CHandle held = inUse ? HoldOpen(Installed("2,0,0,0")) : CHandle();
        auto inf = OpenVerCopy(VN_UNINSTALL);

        ASSERT_EQ(inf->_VerCopy("Files", VN_UNINSTALL), 0u);

        // When the file is in use, both the file and its stem folder are queued for deletion at
        // the restart, so the folder is still present now.
        EXPECT_EQ(Exists(Base() + "\\vermod"), inUse);
        std::vector<std::string> queued;
        for (const Operation& operation : QueuedOperations())
            queued.push_back(operation.first);
        EXPECT_EQ(std::count(queued.begin(), queued.end(), Installed("2,0,0,0")) > 0, inUse);
        EXPECT_EQ(std::count(queued.begin(), queued.end(), Base() + "\\vermod") > 0, inUse);
        EXPECT_EQ(CleanupKind(Base() + "\\vermod"), "0");
    }
}

TEST_F(VerCopyTest, UninstallOfAFileNeverInstalledStillRecordsIt)
{
    // The stem folder is recorded for cleanup even though no base or version folder exists.
    auto inf = OpenVerCopy(VN_UNINSTALL);
    ASSERT_EQ(inf->_VerCopy("Files", VN_UNINSTALL), 0u);
    EXPECT_EQ(CleanupKind(Base() + "\\vermod"), "0");
}

TEST_F(VerCopyTest, ParametersAreChecked)
{
    auto inf = OpenVerCopy();
    // An empty section name, a null section name and an install type of 0 are each rejected with
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(inf->_VerCopy("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_VerCopy(nullptr, VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_VerCopy("Files", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
