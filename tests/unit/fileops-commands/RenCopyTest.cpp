#include "CommandFixture.h"

#include "platform/FilePrimitives.h"
#include "platform/RestartQueue.h"
#include "platform/TextConvert.h"
#include "support/FolderLink.h"
#include "support/UserWritableFolder.h"

class RenCopyTest : public CommandTest
{
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        WriteFile(Kit("app.dll"), "new");
    }
    CVnPtr<CommandInf> OpenLine(const std::string& destination, DWORD installType = VN_INSTALL)
    {
        return Open("[Ren]\r\napp.dll=\"" + destination + "\"\r\n", installType);
    }
    // App\app.dll as a running product holds its plug-in: a loaded module (version 2,0,0,0).
    CModule LoadedTarget()
    {
        CreateDirectoryA(Path("App").c_str(), nullptr);
        KitModule("vermod2000.dll", "loaded.dll");
        if (!CopyFileA(Kit("loaded.dll").c_str(), Path("App\\app.dll").c_str(), FALSE))
            return CModule(nullptr);
        return CModule(LoadLibraryA(Path("App\\app.dll").c_str()));
    }
    std::vector<std::string> FilesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA match{};
        CFindHandle find(FindFirstFileA((folder + "\\*").c_str(), &match));
        if (find)
            do
                if (!(match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    names.push_back(match.cFileName);
            while (FindNextFileA(find.Get(), &match));
        return names;
    }
};

TEST_F(RenCopyTest, DestinationIsATargetFileOnlyWithAThreeCharacterExtension)
{
    const std::pair<std::string, std::string> cases[] = {
        {Path("App\\app2.dll"), Path("App\\app2.dll")},
        {Path("App\\Bin"), Path("App\\Bin\\app.dll")},
        {Path("App\\x.js"), Path("App\\x.js\\app.dll")},
    };
    for (const auto& [destination, target] : cases) {
        SCOPED_TRACE(destination);
        auto inf = OpenLine(destination);
        ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
        EXPECT_EQ(ReadText(target), "new");
        EXPECT_EQ(inf->GetResult(), 0u);
        // What a reinstallation before the restart keeps from the uninstallation's deletions.
        EXPECT_EQ(inf->InstalledItems(), std::vector<std::string>{target});
    }
    EXPECT_TRUE(Exists(Kit("app.dll"))) << "copied, not moved";
}

TEST_F(RenCopyTest, ExistingReadOnlyTargetIsReplaced)
{
    CreateDirectoryA(Path("App").c_str(), nullptr);
    WriteFile(Path("App\\app.dll"), "old");
    SetFileAttributesA(Path("App\\app.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    auto inf = OpenLine(Path("App"));
    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
    EXPECT_EQ(ReadText(Path("App\\app.dll")), "new");
    EXPECT_EQ(inf->GetResult(), 0u);
}

TEST_F(RenCopyTest, LoadedTargetIsRenamedAsideAndTheNewFileIsInPlaceAtOnce)
{
    // A loaded module can be renamed but not deleted, on Windows as under Wine.
    CModule loaded = LoadedTarget();
    ASSERT_TRUE(loaded.Valid());
    auto inf = OpenLine(Path("App"));

    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);

    EXPECT_EQ(ReadText(Path("App\\app.dll")), "new");
    EXPECT_EQ(inf->GetResult(), 0u);
    std::vector<std::string> files = FilesIn(Path("App"));
    ASSERT_EQ(files.size(), 2u);
    std::string aside = Path("App\\" + (files[0] == "app.dll" ? files[1] : files[0]));
    EXPECT_EQ(aside.substr(aside.size() - 4), ".tmp");
    EXPECT_EQ(QueuedOperations(), (std::vector<Operation>{{aside, ""}}))
        << "the old file goes at the restart";
}

TEST_F(RenCopyTest, TargetInUseIsReplacedAtRestart)
{
    CreateDirectoryA(Path("App").c_str(), nullptr);
    WriteFile(Path("App\\app.dll"), "old");
    CHandle held = HoldOpen(Path("App\\app.dll"));
    auto inf = OpenLine(Path("App"));

    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);

    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
    EXPECT_EQ(ReadText(Path("App\\app.dll")), "old");
    std::vector<Operation> queued = QueuedOperations();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0], (Operation{Path("App\\app.dll"), ""}));
    EXPECT_EQ(queued[1].second, Path("App\\app.dll"));
    EXPECT_EQ(ReadText(queued[1].first), "new") << "the new file waits beside the target";
}

namespace {

int g_queueReads = 0;

std::vector<VnRestartOperation> CountedQueueReading()
{
    ++g_queueReads;
    return VnQueuedRestartOperations();
}

// The last operation that replaces or deletes path at the restart; empty when there is none.
CommandTest::Operation LastQueuedFor(const std::vector<CommandTest::Operation>& queued,
                                     const std::string& path)
{
    CommandTest::Operation last;
    for (const CommandTest::Operation& operation : queued)
        if (operation.first == path || operation.second == path)
            last = operation;
    return last;
}

} // namespace

// A run places many files on a machine whose queue holds an earlier run's work: the queue is read once,
// and what the run queues itself counts for its later lines as the earlier run's work does.
TEST_F(RenCopyTest, ARunReadsTheRestartQueueOnceAndKeepsItsReadingCurrent)
{
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dll";
        WriteFile(Kit(name), "new");
        lines += name + "=\"" + Path("App") + "\"\r\n";
    }
    CreateDirectoryA(Path("App").c_str(), nullptr);
    WriteFile(Path("App\\f7.dll"), "old");
    ASSERT_TRUE(MoveFileExA(Path("App\\f7.dll").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    WriteFile(Path("App\\f11.dll"), "old");
    CHandle held = HoldOpen(Path("App\\f11.dll"));
    auto inf = Open("[Ren]\r\n" + lines + "[Again]\r\nf11.dll=\"" + Path("App") + "\"\r\n");
    g_queueReads = 0;
    const VnRestartQueueReader system = VnSetRestartQueueReader(CountedQueueReading);
    const CVnRestartQueueRun run;

    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
    held.Reset();
    WriteFile(Kit("f11.dll"), "newer");
    ASSERT_EQ(inf->_RenCopy("Again", VN_INSTALL), 0u);

    EXPECT_EQ(g_queueReads, 1);
    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
    const std::vector<Operation> queued = QueuedOperations();
    const std::pair<const char*, const char*> copies[] = {{"App\\f7.dll", "new"}, {"App\\f11.dll", "newer"}};
    for (const auto& [name, text] : copies) {
        SCOPED_TRACE(name);
        const Operation last = LastQueuedFor(queued, Path(name));
        EXPECT_EQ(last.second, Path(name)) << "the run's copy comes last at the restart";
        EXPECT_EQ(ReadText(last.first), text);
    }
    EXPECT_EQ(LastQueuedFor(queued, Path("App\\f8.dll")), Operation()) << "no queued work, nothing queued";
    std::string other = Path("App\\f11.dll");
    CharUpperBuffA(other.data(), static_cast<DWORD>(other.size()));
    EXPECT_TRUE(VnRestartQueueHolds(VnToWide(other, CP_ACP))) << "any case";
    EXPECT_EQ(g_queueReads, 1);
    VnSetRestartQueueReader(system);
}

// At the restart the system renames by path as SYSTEM: where a user can change the folder before then,
// nothing is queued, the old file stays and the line fails.
TEST_F(RenCopyTest, TargetInUseInAFolderUsersCanWriteIsNotQueuedAndTheRunFails)
{
    CreateDirectoryA(Path("App").c_str(), nullptr);
    WriteFile(Path("App\\app.dll"), "old");
    CHandle held = HoldOpen(Path("App\\app.dll"));
    const VnTest::CUserWritableFolder users(Path("App"));
    auto inf = OpenLine(Path("App"));

    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);

    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_FAILURE));
    EXPECT_EQ(ReadText(Path("App\\app.dll")), "old");
    EXPECT_TRUE(QueuedOperations().empty());
    EXPECT_EQ(FilesIn(Path("App")), (std::vector<std::string>{"app.dll"}));
}

// Deleting, renaming and queueing are all refused behind a link: the line fails at the first of them,
// before it makes a name beside the target that it could then not delete either.
TEST_F(RenCopyTest, ATargetBehindALinkIsNotReplacedAndNothingIsMadeBesideIt)
{
    CreateDirectoryA(Path("Real").c_str(), nullptr);
    WriteFile(Path("Real\\app.dll"), "old");
    if (!VnTest::MakeFolderLink(Path("App"), Path("Real")))
        GTEST_SKIP() << "no folder link can be made here";
    auto inf = OpenLine(Path("App"));

    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);

    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_FAILURE));
    EXPECT_EQ(ReadText(Path("Real\\app.dll")), "old");
    EXPECT_TRUE(QueuedOperations().empty());
    EXPECT_EQ(FilesIn(Path("Real")), (std::vector<std::string>{"app.dll"}));
}

TEST_F(RenCopyTest, FailedInstallRemovesWhatItPlacedWhereNothingWas)
{
    CreateDirectoryA(Path("App").c_str(), nullptr);
    WriteFile(Path("App\\app.dll"), "old");
    auto inf =
        Open("[Ren]\r\napp.dll=\"" + Path("App\\New\\Deeper") + "\"\r\napp.dll=\"" + Path("App") + "\"\r\n");
    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
    // Put there by someone else after the run made the folder.
    WriteFile(Path("App\\New\\theirs.txt"), "theirs");

    inf->_TakeBackFailedRun();

    EXPECT_FALSE(Exists(Path("App\\New\\Deeper")));
    EXPECT_EQ(ReadText(Path("App\\New\\theirs.txt")), "theirs");
    // Deleted before the new one came: nothing kept the old file, which the log says.
    EXPECT_EQ(ReadText(Path("App\\app.dll")), "new");
}

// What the lines found in their target folder decides what a failed run takes back: the files and
// folders they made go; a file that was there stays (nothing kept it), and so does a folder that was.
TEST_F(RenCopyTest, FailedInstallLeavesExactlyWhatWasThereBefore)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"App\\"},
        {"App\\", "App\\sub\\"},
        {"App\\", "App\\sub\\", "App\\sub\\b.dll"},
        {"App\\", "App\\sub\\", "App\\sub\\x.txt"},
    };
    for (const char* name : {"a.dll", "b.dll", "c.dll"})
        WriteFile(Kit(name), "new");
    std::string section = "[Ren]\r\n";
    for (const char* name : {"a.dll", "b.dll", "c.dll"})
        section += std::string(name) + "=\"" + Path("App\\sub") + "\"\r\n";
    for (const std::vector<std::string>& before : cases) {
        SCOPED_TRACE(before.empty() ? "nothing there" : before.back());
        for (const std::string& item : before) {
            if (item.back() == '\\')
                ASSERT_TRUE(CreateDirectoryA(Path(item).c_str(), nullptr));
            else
                WriteFile(Path(item), "theirs");
        }
        auto inf = Open(section);
        ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
        ASSERT_EQ(ReadText(Path("App\\sub\\c.dll")), "new");

        inf->_TakeBackFailedRun();

        std::vector<std::string> left;
        for (const char* item : {"App\\", "App\\sub\\", "App\\sub\\a.dll", "App\\sub\\b.dll",
                                 "App\\sub\\c.dll", "App\\sub\\x.txt"})
            if (Exists(Path(item)))
                left.emplace_back(item);
        EXPECT_EQ(left, before);
        for (const char* item : {"App\\sub\\b.dll", "App\\sub\\x.txt"})
            DeleteFileA(Path(item).c_str());
        RemoveDirectoryA(Path("App\\sub").c_str());
        RemoveDirectoryA(Path("App").c_str());
    }
}

TEST_F(RenCopyTest, FailedInstallPutsTheLoadedFileItSetAsideBack)
{
    CModule loaded = LoadedTarget();
    ASSERT_TRUE(loaded.Valid());
    auto inf = OpenLine(Path("App"));
    ASSERT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
    ASSERT_EQ(ReadText(Path("App\\app.dll")), "new");

    inf->_TakeBackFailedRun();

    EXPECT_EQ(VersionOf(Path("App\\app.dll")), "2,0,0,0");
    EXPECT_EQ(FilesIn(Path("App")), std::vector<std::string>{"app.dll"}) << "nothing left beside it";
}

TEST_F(RenCopyTest, UninstallRemovesTheInstalledFileOfEitherForm)
{
    const std::pair<std::string, std::string> cases[] = {
        {Path("App"), Path("App\\app.dll")},
        // The target-file form installed the destination itself.
        {Path("App\\app2.dll"), Path("App\\app2.dll")},
    };
    CreateDirectoryA(Path("App").c_str(), nullptr);
    for (const auto& [destination, installed] : cases) {
        SCOPED_TRACE(destination);
        WriteFile(installed, "installed");
        auto inf = OpenLine(destination, VN_UNINSTALL);
        ASSERT_EQ(inf->_RenCopy("Ren", VN_UNINSTALL), 0u);
        EXPECT_FALSE(Exists(installed));
        EXPECT_EQ(CleanupKind(installed), "0");
    }
}

// The file the script names is not installed: the line goes on, the run does not pass for a success.
TEST_F(RenCopyTest, AFileThatCannotBePlacedIsAFailedRun)
{
    DeleteFileA(Kit("app.dll").c_str());
    auto inf = OpenLine(Path("App"));
    EXPECT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_FAILURE)) << "missing source";

    // A file where the target's folder belongs: the folder cannot be made.
    WriteFile(Kit("app.dll"), "new");
    WriteFile(Path("Blocked"), "file");
    inf = OpenLine(Path("Blocked\\Bin"));
    EXPECT_EQ(inf->_RenCopy("Ren", VN_INSTALL), 0u);
    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_FAILURE)) << "a file in the folder's place";
    EXPECT_EQ(ReadText(Path("Blocked")), "file");
}

TEST_F(RenCopyTest, BadLinesFailBeforeTouchingAnything)
{
    std::string longName(300, 'n');
    const std::pair<std::string, DWORD> cases[] = {
        {"app.dll", ERROR_INVALID_PARAMETER}, // SetupAPI reads it as app.dll=app.dll
        {"app.dll=Bin", ERROR_INVALID_PARAMETER},
        {"..\\kit\\app.dll=\"" + Path("App") + "\"", ERROR_INVALID_PARAMETER},
        {longName + ".dll=\"" + Path("App") + "\"", ERROR_FILENAME_EXCED_RANGE},
        {"app.dll=\"" + Path("App\\" + longName) + "\"", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& [line, result] : cases) {
        SCOPED_TRACE(line.substr(0, 40));
        auto inf = Open("[Ren]\r\n" + line + "\r\n");
        EXPECT_EQ(inf->_RenCopy("Ren", VN_INSTALL), result);
        EXPECT_FALSE(Exists(Path("App")));
    }
    auto inf = OpenLine(Path("App"));
    EXPECT_EQ(inf->_RenCopy("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_RenCopy("Ren", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
