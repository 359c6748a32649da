/*
 * Checks how MoveFileOnRestart and its wide form queue restart-time deletions and renames, reading
 * the queue back through QueuedOperations as source and destination pairs, where an empty
 * destination means a deletion. A replacement is staged as a temp file beside the target, found
 * with TempFilesIn, and queued as the target's deletion followed by the temp file's rename onto
 * it. The failure cases check that nothing is queued and no temp file is left. The folder cases
 * check that VnCheckRestartEntry refuses folders a user could change and folders reached through a
 * link.
 */
#include "FileopsFixture.h"
#include "platform/FilePrimitives.h"
#include "platform/PathLinks.h"
#include "platform/RestartQueue.h"
#include "platform/TextConvert.h"
#include "support/FolderLink.h"
#include "support/UserWritableFolder.h"

namespace {

using MoveOnRestart = FileopsTest;
using Queue = std::vector<FileopsTest::Operation>;

// Null and empty sources queue nothing: the narrow form reports failure as zero, while the wide
// form returns a nonzero error code, since ERROR_SUCCESS is its success value.
TEST_F(MoveOnRestart, NoExistingPathQueuesNothing)
{
    EXPECT_EQ(MoveFileOnRestart(nullptr, nullptr, TRUE), 0);
    EXPECT_EQ(MoveFileOnRestart("", Path("dest").c_str(), TRUE), 0);
    EXPECT_NE(VnWide::MoveFileOnRestart(L"", nullptr, TRUE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(QueuedOperations().empty());
}

TEST_F(MoveOnRestart, WithoutDestinationQueuesTheDeletion)
{
    MakeFile("gone.txt");
    // An empty destination means deletion: one entry with an empty target is queued, and the file
    // stays where it is until the restart.
    EXPECT_NE(MoveFileOnRestart(Path("gone.txt").c_str(), "", TRUE), 0);
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("gone.txt"), ""}}));
    EXPECT_TRUE(Exists(Path("gone.txt")));
}

TEST_F(MoveOnRestart, ReplacingAFileQueuesItsDeletionThenTheRenameOfATempFileBesideIt)
{
    MakeFolder("src");
    MakeFolder("dst");
    MakeFile("src\\new.dll", "new", FILE_ATTRIBUTE_READONLY);
    MakeFile("dst\\app.dll", "old", FILE_ATTRIBUTE_READONLY);
    // Both files start read-only, and TRUE moves rather than copies the source.
    EXPECT_NE(MoveFileOnRestart(Path("src\\new.dll").c_str(), Path("dst\\app.dll").c_str(), TRUE), 0);

    // The staged copy and the existing target both lose the read-only attribute, the source is
    // gone, and the old bytes stay in place. The deletion of dst\app.dll is queued before the
    // rename of the temp file onto it.
    std::vector<std::string> temps = TempFilesIn(Path("dst"));
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadText(temps[0]), "new");
    EXPECT_EQ(GetFileAttributesA(temps[0].c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(GetFileAttributesA(Path("dst\\app.dll").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(Exists(Path("src\\new.dll")));
    EXPECT_EQ(ReadText(Path("dst\\app.dll")), "old");
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("dst\\app.dll"), ""}, {temps[0], Path("dst\\app.dll")}}));
}

TEST_F(MoveOnRestart, CopyModeKeepsTheSourceAndQueuesOnlyTheRenameOfANewFile)
{
    MakeFile("source.txt", "copied");
    // FALSE copies: the source keeps its bytes, and since fresh.txt does not exist yet only the
    // temp copy's rename is queued, with no deletion before it.
    EXPECT_NE(MoveFileOnRestart(Path("source.txt").c_str(), Path("fresh.txt").c_str(), FALSE), 0);
    std::vector<std::string> temps = TempFilesIn(m_root);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadText(temps[0]), "copied");
    EXPECT_EQ(ReadText(Path("source.txt")), "copied");
    EXPECT_EQ(QueuedOperations(), (Queue{{temps[0], Path("fresh.txt")}}));
}

TEST_F(MoveOnRestart, ADestinationWithoutFolderGetsItsTempFileInTheCurrentDirectory)
{
    MakeFile("source.txt", "here");
    // The destination has no folder part, so its temp file goes into the current directory, set
    // here to m_root so that TempFilesIn can find it.
    ASSERT_TRUE(SetCurrentDirectoryA(m_root.c_str()));
    EXPECT_NE(MoveFileOnRestart("source.txt", "target.txt", FALSE), 0);
    std::vector<std::string> temps = TempFilesIn(m_root);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadText(temps[0]), "here");
}

TEST_F(MoveOnRestart, AFailedMoveLeavesNoTempFileAndKeepsTheDestination)
{
    MakeFile("keep.txt", "old");
    // A missing source fails in both move and copy mode, leaving keep.txt's bytes untouched, no
    // temp file and an empty queue.
    EXPECT_EQ(MoveFileOnRestart(Path("missing.txt").c_str(), Path("keep.txt").c_str(), TRUE), 0);
    EXPECT_EQ(MoveFileOnRestart(Path("missing.txt").c_str(), Path("keep.txt").c_str(), FALSE), 0);
    EXPECT_TRUE(TempFilesIn(m_root).empty());
    EXPECT_TRUE(QueuedOperations().empty());
    EXPECT_EQ(ReadText(Path("keep.txt")), "old");
}

TEST_F(MoveOnRestart, AMissingDestinationFolderFails)
{
    MakeFile("source.txt");
    // The destination's folder does not exist, so the call fails and the source is neither moved
    // nor queued.
    EXPECT_EQ(MoveFileOnRestart(Path("source.txt").c_str(), Path("nofolder\\t.txt").c_str(), TRUE), 0);
    EXPECT_TRUE(Exists(Path("source.txt")));
    EXPECT_TRUE(QueuedOperations().empty());
}

// The system's rename pass runs at boot as SYSTEM, by path: an entry whose folder a user can change by
// then would delete or replace whatever that user points it at.
TEST_F(MoveOnRestart, NothingIsQueuedWhereAUserCouldChangeTheFolderBeforeTheRestart)
{
    // The expected field is the code the wide calls return and the code the narrow call leaves in
    // GetLastError; ERROR_SUCCESS marks the one folder whose entries are queued.
    struct Case
    {
        const char* name;
        const char* folder;
        DWORD expected;
    };
    const Case cases[] = {
        {"administrators-only folder", "admins", ERROR_SUCCESS},
        {"folder users may add to", "users", ERROR_ACCESS_DENIED},
        {"folder reached through a link", "linked", kVnErrorLinkInPath},
    };
    MakeFolder("admins");
    MakeFolder("users");
    MakeFolder("target");
    if (!VnTest::MakeFolderLink(Path("linked"), Path("target")))
        GTEST_SKIP() << "no folder link could be made here";
    const VnTest::CUserWritableFolder users(Path("users"));
    for (const Case& c : cases) {
        const std::string folder = c.folder;
        MakeFile(folder + "\\locked.dll");
        MakeFile(folder + "\\new.dll");
        const std::wstring item = VnToWide(Path(folder + "\\locked.dll"), CP_ACP);
        // Each folder is tried three ways: VnCheckRestartEntry alone, a queued deletion through
        // the wide call, and a replacement through the narrow call, whose BOOL result is compared
        // with success.
        EXPECT_EQ(VnCheckRestartEntry(item.c_str()), c.expected) << c.name;
        EXPECT_EQ(VnWide::MoveFileOnRestart(item.c_str(), nullptr, TRUE), c.expected) << c.name;
        EXPECT_EQ(MoveFileOnRestart(Path(folder + "\\new.dll").c_str(), Path(folder + "\\locked.dll").c_str(),
                                    TRUE) != 0,
                  c.expected == ERROR_SUCCESS)
            << c.name;
        // A refused replacement must report the same code through GetLastError and leave no staged
        // temp file in its folder.
        if (c.expected != ERROR_SUCCESS) {
            EXPECT_EQ(GetLastError(), c.expected) << c.name;
            EXPECT_TRUE(TempFilesIn(Path(folder)).empty()) << c.name;
        }
    }
    // Only the admins case queues anything. Its deletion from the wide call comes first, then the
    // replacement's deletion and rename, which makes three entries.
    EXPECT_EQ(QueuedOperations().size(), 3u);
    EXPECT_EQ(QueuedOperations().front(), (Operation{Path("admins\\locked.dll"), ""}));
}

// SetupAPI queues its own entries for a file in use; one the engine refuses is taken back out, and the
// new bytes waiting beside the target go with it. Entries of other paths stay as they were.
TEST_F(MoveOnRestart, AWithdrawnEntryLeavesTheQueueAndItsWaitingBytes)
{
    MakeFile("keep.txt");
    MakeFile("app.dll", "old");
    MakeFile("new.tmp", "new");
    // Both entries go straight through the system call, not through the engine: a plain deletion
    // of keep.txt, and a replacing rename of new.tmp onto app.dll.
    ASSERT_TRUE(MoveFileExA(Path("keep.txt").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(Path("new.tmp").c_str(), Path("app.dll").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    // Withdrawing by the target app.dll removes the rename entry and deletes its waiting source
    // new.tmp, while app.dll keeps its old bytes and keep.txt's entry stays queued.
    EXPECT_EQ(VnWithdrawRestartOperation(VnToWide(Path("app.dll"), CP_ACP)), 0u);
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("keep.txt"), ""}}));
    EXPECT_FALSE(Exists(Path("new.tmp")));
    EXPECT_EQ(ReadText(Path("app.dll")), "old");
    // A second withdrawal finds no entry for app.dll left and reports ERROR_NOT_FOUND.
    EXPECT_EQ(VnWithdrawRestartOperation(VnToWide(Path("app.dll"), CP_ACP)),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    // Withdrawing a plain deletion empties the queue but keeps the file itself.
    EXPECT_EQ(VnWithdrawRestartOperation(VnToWide(Path("keep.txt"), CP_ACP)), 0u);
    EXPECT_TRUE(QueuedOperations().empty());
    EXPECT_TRUE(Exists(Path("keep.txt")));
}

} // namespace
