/*
 * Tests the tree-removal calls, once per form in kTreeForms, and the pattern and single-item
 * deletions, each on the scratch folder FileopsTest provides. Each test builds files and folders,
 * calls the function under test, then checks what is left on disk and what QueuedOperations reads
 * back from the restart queue. Hold keeps a handle open without delete sharing, which forces items
 * into the queue. Entries that could not go at once are expected child before parent. The swap
 * test installs a global step hook and has to restore the previous one right after its call.
 */
#include "FileopsFixture.h"
#include "platform/FilePrimitives.h"
#include "platform/PathLinks.h"
#include "support/FolderLink.h"

#include <functional>

namespace {

using Queue = std::vector<FileopsTest::Operation>;

// DeleteDirectoryTree and its UTF-16 twin promise the same behaviour.
struct TreeForm
{
    // Appended to each test's name by the generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Receives the path and a recursive flag; the tests treat any nonzero result as success and 0
    // as refusal or failure.
    BOOL (*remove)(const char*, BOOL);
};

// Each entry becomes its own instantiation of every DeleteTree test, so both functions face
// identical cases.
const TreeForm kTreeForms[] = {{"Ansi", DeleteDirectoryTree}, {"Utf16", VnDeleteDirectoryA}};

class DeleteTree : public FileopsTest, public ::testing::WithParamInterface<TreeForm>
{
protected:
    // Recursive by default; only the non-recursive test passes FALSE.
    BOOL Remove(const std::string& path, BOOL recursive = TRUE) const
    {
        return GetParam().remove(path.c_str(), recursive);
    }
};

TEST_P(DeleteTree, RemovesReadOnlyFilesAndFoldersAtEveryLevel)
{
    // The accented name shows that the UTF-16 form converts with the ANSI code page.
    MakeFolder("tree\xe9");
    MakeFile("tree\xe9\\top.txt", "x", FILE_ATTRIBUTE_READONLY);
    // A dot-named file is deleted with the rest, unlike a dot-named folder in the next test.
    MakeFile("tree\xe9\\.hidden");
    MakeFolder("tree\xe9\\sub");
    MakeFolder("tree\xe9\\sub\\deeper");
    MakeFile("tree\xe9\\sub\\deeper\\leaf.dll", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // The folders as well as the files are read-only, so the removal has to clear the attribute at
    // every level before anything can go.
    ASSERT_TRUE(SetFileAttributesA(Path("tree\xe9\\sub").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(Path("tree\xe9").c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_NE(Remove(Path("tree\xe9")), 0);
    EXPECT_FALSE(Exists(Path("tree\xe9")));
    // An empty queue shows everything went at once and nothing waits for a restart.
    EXPECT_TRUE(QueuedOperations().empty());
}

TEST_P(DeleteTree, DotFolderIsKeptAndItsParentQueued)
{
    MakeFolder("app");
    MakeFolder("app\\.cache");
    MakeFile("app\\.cache\\blob");
    MakeFile("app\\file.txt");
    EXPECT_NE(Remove(Path("app")), 0);
    EXPECT_FALSE(Exists(Path("app\\file.txt")));
    // The dot folder is skipped whole, so app cannot be emptied and is queued instead; the empty
    // string is the missing destination of a queued deletion.
    EXPECT_TRUE(Exists(Path("app\\.cache\\blob")));
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("app"), ""}}));
}

TEST_P(DeleteTree, LockedFileIsQueuedBeforeItsFolder)
{
    MakeFolder("busy");
    MakeFolder("busy\\bin");
    MakeFile("busy\\bin\\in-use.exe");
    MakeFile("busy\\free.txt");
    // held stays open to the end of the test, so the file is still in use during the removal.
    CHandle held = Hold("busy\\bin\\in-use.exe");
    EXPECT_NE(Remove(Path("busy")), 0);
    EXPECT_FALSE(Exists(Path("busy\\free.txt")));
    // Each entry comes after what it contains, so at restart a folder is already empty by the time
    // its own removal is reached.
    EXPECT_EQ(QueuedOperations(),
              (Queue{{Path("busy\\bin\\in-use.exe"), ""}, {Path("busy\\bin"), ""}, {Path("busy"), ""}}));
}

TEST_P(DeleteTree, FolderHeldOpenIsQueued)
{
    MakeFolder("cwd");
    MakeFile("cwd\\f.txt");
    // Hold opens folders too, through FILE_FLAG_BACKUP_SEMANTICS; the contents still go, but the
    // open folder itself is queued.
    CHandle held = Hold("cwd");
    EXPECT_NE(Remove(Path("cwd")), 0);
    EXPECT_FALSE(Exists(Path("cwd\\f.txt")));
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("cwd"), ""}}));
}

TEST_P(DeleteTree, NonRecursiveKeepsSubfoldersAndQueuesTheFolder)
{
    MakeFolder("flat");
    MakeFolder("flat\\sub");
    MakeFile("flat\\sub\\kept.txt");
    MakeFile("flat\\gone.txt");
    // Non-recursive removes only files at the top level; sub keeps flat from being empty, so flat
    // is queued.
    EXPECT_NE(Remove(Path("flat"), FALSE), 0);
    EXPECT_FALSE(Exists(Path("flat\\gone.txt")));
    EXPECT_TRUE(Exists(Path("flat\\sub\\kept.txt")));
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("flat"), ""}}));
}

TEST_P(DeleteTree, RefusesRootsShortAndMissingPaths)
{
    MakeFile("witness.txt");
    // Drive roots in either case, a bare drive, the root of the current drive, the empty string
    // and a wildcard must each be refused.
    for (const char* path : {"C:\\", "C:", "c:\\", "\\", "", "C:\\*"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetParam().remove(path, TRUE), 0);
    }
    EXPECT_EQ(GetParam().remove(nullptr, TRUE), 0);
    EXPECT_EQ(Remove(Path("missing")), 0);
    // A file is no tree: it is left alone.
    EXPECT_EQ(Remove(Path("witness.txt")), 0);
    EXPECT_TRUE(Exists(Path("witness.txt")));
    EXPECT_TRUE(QueuedOperations().empty());
}

TEST_P(DeleteTree, DeepTreeWithinMaxPathIsRemovedAndLongerOneFailsSafely)
{
    std::string relative = "deep";
    MakeFolder(relative);
    // Each step adds two characters until the full path reaches MAX_PATH - 20; with a 60-character
    // root, "deep" brings it to 65 and 88 levels of \d bring it to 241, so the leaf file still
    // fits under MAX_PATH.
    while (Path(relative).size() < MAX_PATH - 20) {
        relative += "\\d";
        MakeFolder(relative);
    }
    MakeFile(relative + "\\f");
    EXPECT_NE(Remove(Path("deep")), 0);
    EXPECT_FALSE(Exists(Path("deep")));

    // Below the limit of the ANSI calls: reachable only through "\\?\"; depth stays bounded.
    std::wstring beyond = L"\\\\?\\" + std::wstring(m_root.begin(), m_root.end()) + L"\\long";
    ASSERT_TRUE(CreateDirectoryW(beyond.c_str(), nullptr));
    // The size counts wide characters and includes the four-character prefix; at 400 the deepest
    // levels lie far past MAX_PATH.
    while (beyond.size() < 400) {
        beyond += L"\\x";
        ASSERT_TRUE(CreateDirectoryW(beyond.c_str(), nullptr));
    }
    // The call reports failure and long remains; TearDown clears it later through the extended
    // prefix.
    EXPECT_EQ(Remove(Path("long")), 0);
    EXPECT_TRUE(Exists(Path("long")));
}

TEST_P(DeleteTree, FolderLinkIsRemovedWithoutEmptyingItsTarget)
{
    MakeFolder("outside");
    MakeFile("outside\\precious.txt");
    MakeFolder("tree");
    if (!VnTest::MakeFolderLink(Path("tree\\link"), Path("outside")))
        GTEST_SKIP() << "no folder link could be made here";
    EXPECT_NE(Remove(Path("tree")), 0);
    // precious.txt surviving shows the walk removed the link rather than descending through it
    // into outside.
    EXPECT_TRUE(Exists(Path("outside\\precious.txt")));
    // Wine cannot remove its Unix link (RemoveDirectory answers 145): the link and the tree wait for
    // the restart there. Windows removes both now.
    if (Exists(Path("tree"))) {
        EXPECT_EQ(QueuedOperations(), (Queue{{Path("tree\\link"), ""}, {Path("tree"), ""}}));
    }
}

// Another process that can write the tree swaps a subfolder for a link to a folder outside it once
// the walk has checked the subfolder and before it deletes what lies inside.
struct Swap
{
    // Full path compared against each path the hook receives.
    std::string folder;
    // Folder the link is made to point at.
    std::string target;
    // Set on the first matching call, so the hook acts once at most.
    bool tried = false;
    // True only when both the move and the link creation succeed.
    bool swapped = false;
};
// The hook receives nothing but a path, so its state lives here; each test that installs the hook
// assigns it fresh.
Swap g_swap;

void SwapOnceChecked(const std::wstring& path)
{
    // Narrows each wide character to a char before comparing with folder.
    if (g_swap.tried || std::string(path.begin(), path.end()) != g_swap.folder)
        return;
    // Set before the attempt, so a failed attempt is not retried on later steps.
    g_swap.tried = true;
    // A folder the walk holds without FILE_SHARE_DELETE cannot be moved.
    g_swap.swapped = MoveFileA(g_swap.folder.c_str(), (g_swap.folder + "-moved").c_str()) &&
                     VnTest::MakeFolderLink(g_swap.folder, g_swap.target);
}

// Wine deletes a file whose deletion was set through a handle by the name it was opened by, when the
// handle closes: that a swap which got through still leads nowhere shows only on Windows, which
// refuses the swap anyway while the walk holds the folder.
TEST_P(DeleteTree, ASubfolderSwappedForALinkAfterItsCheckLeadsNowhereOutside)
{
    MakeFolder("outside");
    MakeFile("outside\\one.txt", "keep");
    MakeFolder("tree");
    MakeFolder("tree\\sub");
    MakeFile("tree\\sub\\one.txt");
    g_swap = {Path("tree\\sub"), Path("outside")};
    // The previous hook is restored straight after the call so later tests run without the swap.
    const VnTreeStepHook previous = VnSetTreeStepHook(SwapOnceChecked);
    const BOOL removed = Remove(Path("tree"));
    VnSetTreeStepHook(previous);

    EXPECT_TRUE(g_swap.tried);
    // The hook did see tree\sub, but the move was refused.
    EXPECT_FALSE(g_swap.swapped);
    // outside\one.txt still reading "keep" shows nothing outside the tree was deleted.
    EXPECT_EQ(ReadText(Path("outside\\one.txt")), "keep");
    EXPECT_NE(removed, 0);
    EXPECT_FALSE(Exists(Path("tree")));
}

// Test names end in the form's name, Ansi or Utf16.
INSTANTIATE_TEST_SUITE_P(Forms, DeleteTree, ::testing::ValuesIn(kTreeForms),
                         [](const auto& info) { return std::string(info.param.name); });

using DeleteMatching = FileopsTest;

TEST_F(DeleteMatching, DeletesOnlyTheMatchesIncludingReadOnlyOnes)
{
    MakeFile("a.log");
    MakeFile("b.log", "x", FILE_ATTRIBUTE_READONLY);
    MakeFile("c.txt");
    EXPECT_NE(DeleteMatchingFiles(Path("*.log").c_str(), FALSE), 0);
    EXPECT_FALSE(Exists(Path("a.log")));
    EXPECT_FALSE(Exists(Path("b.log")));
    EXPECT_TRUE(Exists(Path("c.txt")));
    // With no .log file left the pattern matches nothing, and the call returns 0.
    EXPECT_EQ(DeleteMatchingFiles(Path("*.log").c_str(), FALSE), 0);
}

TEST_F(DeleteMatching, FoldersOnlyWhenRecursiveAndNeverDotFolders)
{
    MakeFolder("sub");
    MakeFile("sub\\inner.txt");
    MakeFolder(".cache");
    MakeFile("top.txt");
    // Non-recursive: only the top-level file goes and sub keeps its content.
    EXPECT_NE(DeleteMatchingFiles(Path("*").c_str(), FALSE), 0);
    EXPECT_FALSE(Exists(Path("top.txt")));
    EXPECT_TRUE(Exists(Path("sub\\inner.txt")));
    // Recursive removes sub with what it holds, but .cache is still skipped.
    EXPECT_NE(DeleteMatchingFiles(Path("*").c_str(), TRUE), 0);
    EXPECT_FALSE(Exists(Path("sub")));
    EXPECT_TRUE(Exists(Path(".cache")));
    EXPECT_TRUE(QueuedOperations().empty());
}

// A name without wildcards is its own single match, looked up without searching the folder.
TEST_F(DeleteMatching, APlainNameIsItsOnlyMatch)
{
    MakeFile("plain.dll", "x", FILE_ATTRIBUTE_READONLY);
    MakeFolder("sub");
    MakeFile("sub\\inner.txt");
    MakeFolder(".cache");
    // The lookup ignores case, so PLAIN.dll finds plain.dll.
    EXPECT_NE(DeleteMatchingFiles(Path("PLAIN.dll").c_str(), FALSE), 0);
    EXPECT_FALSE(Exists(Path("plain.dll")));
    EXPECT_EQ(DeleteMatchingFiles(Path("plain.dll").c_str(), FALSE), 0) << "no match any more";
    EXPECT_EQ(DeleteMatchingFiles(Path("sub\\").c_str(), TRUE), 0) << "no name, no match";
    // A folder named directly without recursion reports success while its content stays.
    EXPECT_NE(DeleteMatchingFiles(Path("sub").c_str(), FALSE), 0);
    EXPECT_TRUE(Exists(Path("sub\\inner.txt")));
    EXPECT_NE(DeleteMatchingFiles(Path("sub").c_str(), TRUE), 0);
    EXPECT_FALSE(Exists(Path("sub")));
    // Named directly and with recursion, a dot folder is still kept while the call reports
    // success.
    EXPECT_NE(DeleteMatchingFiles(Path(".cache").c_str(), TRUE), 0);
    EXPECT_TRUE(Exists(Path(".cache")));
    EXPECT_TRUE(QueuedOperations().empty());
}

TEST_F(DeleteMatching, LockedFileIsQueued)
{
    MakeFile("locked.dll");
    MakeFile("free.dll");
    CHandle held = Hold("locked.dll");
    // The call succeeds overall although the held file is queued rather than deleted.
    EXPECT_NE(DeleteMatchingFiles(Path("*.dll").c_str(), FALSE), 0);
    EXPECT_FALSE(Exists(Path("free.dll")));
    EXPECT_EQ(QueuedOperations(), (Queue{{Path("locked.dll"), ""}}));
}

TEST_F(DeleteMatching, RefusesShortPathsAndPathsWithoutFolder)
{
    MakeFile("x.tmp");
    // With the current directory at m_root, the relative patterns would reach x.tmp if accepted,
    // so x.tmp surviving shows they were refused.
    ASSERT_TRUE(SetCurrentDirectoryA(m_root.c_str()));
    for (const char* pattern : {"", "C:\\", "*.*", "x.tmp", "C:x.tmp"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(DeleteMatchingFiles(pattern, TRUE), 0);
    }
    EXPECT_EQ(DeleteMatchingFiles(nullptr, TRUE), 0);
    EXPECT_TRUE(Exists(Path("x.tmp")));
}

TEST_F(DeleteMatching, AMatchWhoseFullNameWouldPassMaxPathFails)
{
    std::wstring folder =
        L"\\\\?\\" + std::wstring(m_root.begin(), m_root.end()) + L"\\" + std::wstring(150, L'f');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::string folderA = Path(std::string(150, 'f'));
    // The name gets 280 minus folderA's length characters, so the full path is 281 characters
    // whatever m_root is, 21 past MAX_PATH.
    std::string longName = folderA + "\\" + std::string(240 - folderA.size() + 40, 'n');
    std::wstring longNameW = L"\\\\?\\" + std::wstring(longName.begin(), longName.end());
    CHandle file(CreateFileW(longNameW.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.Valid());
    // Closes the handle so the long file is not held open during the deletion.
    file.Reset();
    MakeFile(std::string(150, 'f') + "\\short");
    // The long match makes the call report failure, yet the short file in the same folder is still
    // deleted and nothing is queued.
    EXPECT_EQ(DeleteMatchingFiles((folderA + "\\*").c_str(), FALSE), 0);
    EXPECT_FALSE(Exists(folderA + "\\short"));
    EXPECT_TRUE(QueuedOperations().empty());
}

// The single deletions and moves of the commands: a folder above the item that is a link (a user who
// can write the folder above made it one) is never gone through.
TEST_F(DeleteMatching, SingleDeletionsAndMovesRefuseALinkAboveTheirItem)
{
    struct Case
    {
        const char* name;
        // Each case gets the link's path and builds the item's path beneath it, so the only link
        // on the way is the folder above the item.
        std::function<BOOL(const std::string& through)> call;
    };
    const Case cases[] = {
        {"file deletion",
         [](const std::string& through) { return VnDeleteFile((through + "\\a.txt").c_str()); }},
        {"folder removal",
         [](const std::string& through) { return VnRemoveFolder((through + "\\empty").c_str()); }},
        {"move now",
         [this](const std::string& through) {
             // Only the source passes through the link; the destination lies in the test folder.
             return VnMoveFileNow((through + "\\a.txt").c_str(), Path("taken.txt").c_str(), 0);
         }},
        {"move at restart",
         [](const std::string& through) {
             return VnMoveAtRestart((through + "\\a.txt").c_str(), nullptr, 0);
         }},
    };
    MakeFolder("outside");
    MakeFolder("outside\\empty");
    MakeFile("outside\\a.txt", "keep");
    if (!VnTest::MakeFolderLink(Path("link"), Path("outside")))
        GTEST_SKIP() << "no folder link could be made here";
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(Path("link"))) << c.name;
        // GetLastError is read straight after each call, before any other API call can change it.
        EXPECT_EQ(GetLastError(), kVnErrorLinkInPath) << c.name;
    }
    EXPECT_EQ(ReadText(Path("outside\\a.txt")), "keep");
    EXPECT_TRUE(IsFolder(Path("outside\\empty")));
    // An empty queue shows the restart move queued nothing either.
    EXPECT_TRUE(QueuedOperations().empty());

    // The same calls on a real folder succeed, read-only file included, so the refusals above come
    // from the link.
    MakeFolder("own");
    MakeFolder("own\\empty");
    MakeFile("own\\a.txt", "x", FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(VnDeleteFile(Path("own\\a.txt").c_str()));
    EXPECT_TRUE(VnRemoveFolder(Path("own\\empty").c_str()));
    // VnDeleteFile refuses a folder and leaves it in place.
    EXPECT_FALSE(VnDeleteFile(Path("own").c_str()));
    EXPECT_FALSE(Exists(Path("own\\a.txt")));
    EXPECT_TRUE(IsFolder(Path("own")));
}

} // namespace
