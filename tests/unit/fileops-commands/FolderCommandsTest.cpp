#include "CommandFixture.h"

#include "platform/FilePrimitives.h"

namespace {

std::vector<DWORD> g_sleeps;
void WINAPI RecordSleep(DWORD milliseconds)
{
    g_sleeps.push_back(milliseconds);
}
// A move across volumes: folders and files alike can only be copied.
BOOL WINAPI MoveAcrossVolumes(LPCSTR, LPCSTR, DWORD)
{
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
}

} // namespace

class CopyFullFolderTest : public CommandTest
{
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        g_sleeps.clear();
        CreateDirectoryA(Kit("data").c_str(), nullptr);
        CreateDirectoryA(Kit("data\\sub").c_str(), nullptr);
        WriteFile(Kit("data\\a.txt"), "a");
        WriteFile(Kit("data\\sub\\b.txt"), "b");
    }
    CVnPtr<CommandInf> OpenLine(const std::string& field)
    {
        auto inf = Open("[Folders]\r\ndata=" + field + "\r\n");
        inf->directoryIds[49000] = Path("dest\\parent");
        inf->m_sleep = RecordSleep;
        return inf;
    }
    std::string Target() const { return Path("dest\\parent\\data"); }
};

TEST_F(CopyFullFolderTest, FolderIsMovedUnderTheDirectoryIdsFolder)
{
    auto inf = OpenLine("49000");
    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
    EXPECT_FALSE(Exists(Kit("data")));
    EXPECT_TRUE(g_sleeps.empty()) << "nothing was there to wait for";
    EXPECT_EQ(inf->InstalledItems(), std::vector<std::string>{Target()});
}

TEST_F(CopyFullFolderTest, ExistingDestinationIsDeletedFirstWithOneSecondsWait)
{
    CreateDirectoryPath((Target() + "\\old").c_str());
    WriteFile(Target() + "\\old\\stale.txt", "stale");
    auto inf = OpenLine("49000");
    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_UNINSTALL), 0u) << "the same when uninstalling";
    EXPECT_FALSE(Exists(Target() + "\\old"));
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
    EXPECT_EQ(g_sleeps, std::vector<DWORD>{1000});
}

TEST_F(CopyFullFolderTest, FailedMoveFallsBackToCopyingFileByFile)
{
    // Only real Windows refuses a folder move across volumes; the seam answers as it does.
    auto inf = OpenLine("49000");
    inf->m_moveFileEx = MoveAcrossVolumes;
    ASSERT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 0u);
    EXPECT_EQ(ReadText(Target() + "\\a.txt"), "a");
    EXPECT_EQ(ReadText(Target() + "\\sub\\b.txt"), "b");
}

TEST_F(CopyFullFolderTest, FailedCopyRemovesThePartlyFilledTarget)
{
    auto inf = OpenLine("49000");
    inf->m_moveFileEx = MoveAcrossVolumes;
    // Opened without any sharing: neither moved nor read by the copy.
    CHandle locked(
        CreateFileA(Kit("data\\sub\\b.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked.Valid());
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), 1u);
    EXPECT_FALSE(Exists(Target()));
    EXPECT_TRUE(inf->InstalledItems().empty());
    EXPECT_EQ(inf->GetFailedSection(), "Folders");
}

TEST_F(CopyFullFolderTest, DestinationFieldMustBeAKnownDirectoryId)
{
    const std::pair<const char*, DWORD> cases[] = {
        {"abc", ERROR_INVALID_PARAMETER},
        {"49000abc", ERROR_INVALID_PARAMETER},
        {"99999999999", ERROR_INVALID_PARAMETER},
        {"\"C:\\Elsewhere\"", ERROR_INVALID_PARAMETER},
        // Its own text would be a path relative to whatever the current folder is.
        {"12345", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [field, result] : cases) {
        SCOPED_TRACE(field);
        auto inf = OpenLine(field);
        EXPECT_EQ(inf->_ProcessCopyFullFolder("Folders", VN_INSTALL), result);
        EXPECT_TRUE(Exists(Kit("data\\a.txt")));
        EXPECT_FALSE(Exists(Path("dest")));
    }
}

TEST_F(CopyFullFolderTest, BadFolderNamesAndUnmakeableParentsFail)
{
    WriteFile(Path("blocker"), "file");
    auto inf = Open("[Up]\r\n..=49000\r\n[Nested]\r\ndata=49001\r\n");
    inf->directoryIds[49000] = Path("dest");
    inf->directoryIds[49001] = Path("blocker\\under");
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Up", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Nested", VN_INSTALL), static_cast<DWORD>(ERROR_CANNOT_MAKE));
    EXPECT_TRUE(Exists(Kit("data\\a.txt")));
    EXPECT_EQ(ReadText(Path("blocker")), "file") << "a file in the way is kept";
    EXPECT_EQ(inf->_ProcessCopyFullFolder("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessCopyFullFolder("Up", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

class DelFoldersTest : public CommandTest
{
};

TEST_F(DelFoldersTest, ExistingFoldersAreRecordedForTheCleanupRun)
{
    CreateDirectoryA(Path("Data").c_str(), nullptr);
    CreateDirectoryA(Path("Logs").c_str(), nullptr);
    CreateDirectoryA(Path("Cache").c_str(), nullptr);
    WriteFile(Path("file"), "not a folder");
    auto inf =
        Open("[Del]\r\n\"" + Path("Data") + "\"=1\r\n\"" + Path("Logs") + "\"=0\r\n\"" + Path("Cache") +
             "\"=yes\r\n\"" + Path("Missing") + "\"=1\r\n\"" + Path("file") + "\"=1\r\n");

    ASSERT_EQ(inf->_ProcessDelFolders("Del", VN_INSTALL), 0u);

    EXPECT_EQ(CleanupKind(Path("Data")), "1");
    EXPECT_EQ(CleanupKind(Path("Logs")), "0");
    EXPECT_EQ(CleanupKind(Path("Cache")), "0");
    EXPECT_EQ(CleanupKind(Path("Missing")), "");
    EXPECT_EQ(CleanupKind(Path("file")), "");
    EXPECT_TRUE(IsFolder(Path("Data"))) << "only the cleanup run deletes";
}

TEST_F(DelFoldersTest, LinesWithoutAKindOrAFullPathFailTheSection)
{
    CreateDirectoryA(Path("Data").c_str(), nullptr);
    auto inf = Open("[Del]\r\n\"" + Path("Data") + "\"=\r\n[Relative]\r\nData=1\r\n");
    EXPECT_EQ(inf->_ProcessDelFolders("Del", VN_UNINSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessDelFolders("Relative", VN_UNINSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CleanupKind("Data"), "");
    EXPECT_EQ(inf->_ProcessDelFolders("", VN_UNINSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_ProcessDelFolders("Del", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "the line fails";
}

class MainSectionTest : public CommandTest
{
};

TEST_F(MainSectionTest, FileCommandsAreDispatchedFromTheMainSection)
{
    KitModule("vermod2000.dll", "vermod.dll");
    WriteFile(Kit("app.dll"), "new");
    CreateDirectoryA(Kit("data").c_str(), nullptr);
    CreateDirectoryA(Path("Old").c_str(), nullptr);
    auto inf = Open("[Install]\r\nV=vercopy\r\nR=rencopy\r\nF=CopyFullFolder\r\nD=delfolders\r\n"
                    "[V]\r\nvermod.dll=\"" +
                    Path("base") + "\"\r\n[R]\r\napp.dll=\"" + Path("App") +
                    "\"\r\n[F]\r\ndata=49000\r\n[D]\r\n\"" + Path("Old") + "\"=0\r\n");
    inf->directoryIds[49000] = Path("dest");

    ASSERT_EQ(inf->WalkMain("Install", VN_INSTALL), 0u);

    EXPECT_TRUE(Exists(Path("base\\vermod\\2,0,0,0\\vermod.dll")));
    EXPECT_TRUE(Exists(Path("App\\app.dll")));
    EXPECT_TRUE(IsFolder(Path("dest\\data")));
    EXPECT_EQ(CleanupKind(Path("Old")), "0");
}
