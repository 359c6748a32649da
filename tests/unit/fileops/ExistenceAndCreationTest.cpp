/*
 * Checks the existence queries on a small tree, then runs both forms of the directory-path creator
 * through one parameterised suite. The table kForms supplies each form's result codes, so every
 * test compares against Form() and not against fixed numbers. The tests cover creating missing
 * levels, replacing a file in the way, relative and rooted paths, the extended prefix, and
 * failures on a missing drive or overlong paths.
 */
#include "FileopsFixture.h"
#include "platform/FilePrimitives.h"

namespace {

using Existence = FileopsTest;

TEST_F(Existence, FilesFoldersWildcardsAndNull)
{
    MakeFolder("dir");
    MakeFile("dir\\a.txt");
    MakeFolder("dir\\sub1");
    struct Case
    {
        std::string path;
        BOOL file, missingFolder, missingFile;
    };
    // Columns are IsExistingFile, then IsMissingFolder with TRUE (asks for a folder) and with
    // FALSE (asks for a file). A wildcard counts as an existing file when something matches, as
    // dir\*.txt does, but counts as missing under both flags.
    const Case cases[] = {
        {Path("dir\\a.txt"), 1, 1, 0}, {Path("dir"), 0, 0, 1},       {Path("dir\\none"), 0, 1, 1},
        {Path("dir\\*.txt"), 1, 1, 1}, {Path("dir\\sub*"), 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsExistingFile(c.path.c_str()), c.file);
        EXPECT_EQ(IsMissingFolder(c.path.c_str(), TRUE), c.missingFolder);
        EXPECT_EQ(IsMissingFolder(c.path.c_str(), FALSE), c.missingFile);
    }
    EXPECT_EQ(IsExistingFile(nullptr), 0);
    // Null counts as missing under both flags, while IsExistingFile gives 0.
    EXPECT_EQ(IsMissingFolder(nullptr, TRUE), 1);
    EXPECT_EQ(IsMissingFolder(nullptr, FALSE), 1);
}

// Both forms run the same steps and differ in their result codes.
struct CreateForm
{
    const char* name;
    DWORD (*create)(const char*);
    DWORD created, existed, failed;
};

// The ANSI form returns 0 both when it creates the folder and when it already exists, and 1 on
// failure; the cast lets its capture-less lambda share the DWORD signature.
const CreateForm kForms[] = {
    {"Ansi", [](const char* p) { return static_cast<DWORD>(CreateDirectoryPath(p)); }, 0, 0, 1},
    {"Utf16", VnWide::CreateDirectoryPath, 0, ERROR_ALREADY_EXISTS, ERROR_CANNOT_MAKE},
};

class CreatePath : public FileopsTest, public ::testing::WithParamInterface<CreateForm>
{
protected:
    DWORD Create(const std::string& path) const { return GetParam().create(path.c_str()); }
    const CreateForm& Form() const { return GetParam(); }
};

TEST_P(CreatePath, CreatesEveryMissingLevelAndReportsAnExistingFolder)
{
    EXPECT_EQ(Create(Path("a\\b\\c")), Form().created);
    EXPECT_TRUE(IsFolder(Path("a\\b\\c")));
    EXPECT_EQ(Create(Path("a\\b\\c")), Form().existed);
    // A trailing backslash is accepted.
    EXPECT_EQ(Create(Path("a\\b\\d\\")), Form().created);
    EXPECT_TRUE(IsFolder(Path("a\\b\\d")));
}

TEST_P(CreatePath, ReplacesAPlainFileThatStandsWhereAFolderMustBe)
{
    MakeFile("plain", "old");
    // The plain file is deleted and a folder made in its place.
    EXPECT_EQ(Create(Path("plain\\sub")), Form().created);
    EXPECT_TRUE(IsFolder(Path("plain\\sub")));
}

TEST_P(CreatePath, FailsWhenTheFileInTheWayCannotBeDeleted)
{
    MakeFile("locked", "in use");
    CHandle held = Hold("locked");
    // Fails both on the held path itself and beneath it; the file's unchanged text shows it was
    // not replaced.
    EXPECT_EQ(Create(Path("locked")), Form().failed);
    EXPECT_EQ(Create(Path("locked\\sub")), Form().failed);
    EXPECT_EQ(ReadText(Path("locked")), "in use");
}

TEST_P(CreatePath, RelativeAndBackslashRootedPathsFollowTheCurrentDirectory)
{
    ASSERT_TRUE(SetCurrentDirectoryA(m_root.c_str()));
    EXPECT_EQ(Create("rel\\x"), Form().created);
    EXPECT_TRUE(IsFolder(Path("rel\\x")));
    EXPECT_EQ(Create("single"), Form().created);
    EXPECT_TRUE(IsFolder(Path("single")));
    // Dropping the drive letter and colon leaves a path rooted at the current drive, which
    // SetCurrentDirectoryA has made m_root's drive.
    std::string rooted = Path("rooted\\y").substr(2);
    ASSERT_EQ(rooted[0], '\\');
    EXPECT_EQ(Create(rooted), Form().created);
    EXPECT_TRUE(IsFolder(Path("rooted\\y")));
}

TEST_P(CreatePath, ExtendedPrefixIsNotPutBehindTheCurrentDrive)
{
    EXPECT_EQ(Create("\\\\?\\" + Path("ext\\z")), Form().created);
    EXPECT_TRUE(IsFolder(Path("ext\\z")));
}

TEST_P(CreatePath, FailsOnAMissingDriveAndOnTooLongPaths)
{
    char unused[] = "?:\\vninst\\x";
    DWORD drives = GetLogicalDrives();
    // Scans from Z down to E and takes the first letter whose bit is clear in GetLogicalDrives; Z
    // is bit 25.
    for (char letter = 'Z'; letter > 'D' && unused[0] == '?'; --letter)
        if (!(drives & (1u << (letter - 'A'))))
            unused[0] = letter;
    ASSERT_NE(unused[0], '?');
    EXPECT_EQ(Create(unused), Form().failed);
    EXPECT_EQ(Create(Path(std::string(300, 'l'))), Form().failed);
    EXPECT_EQ(Create(Path(std::string(120, 'm') + "\\" + std::string(120, 'n'))), Form().failed);
    // The first 120-character level does not exist after the failure.
    EXPECT_FALSE(Exists(Path(std::string(120, 'm'))));
}

INSTANTIATE_TEST_SUITE_P(Forms, CreatePath, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CreatePathArguments, NullAndEmpty)
{
    // Null gives each form its own failure code: 1 for ANSI, ERROR_INVALID_PARAMETER for UTF-16.
    EXPECT_EQ(CreateDirectoryPath(nullptr), 1);
    EXPECT_EQ(VnWide::CreateDirectoryPath(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(VnWide::CreateDirectoryPath(""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
