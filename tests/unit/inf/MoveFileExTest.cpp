/*
 * Tests _MoveFileEx against real files in the test folder. Moves, replacements and deletions that
 * succeed at once leave nothing queued. A locked target or source instead leads to operations
 * queued for restart under the test root, read back through QueuedRestartOperationsUnder, and
 * raises the object's result. Paths the file functions cannot take are refused with
 * ERROR_INVALID_PARAMETER before anything is touched.
 */
#include "InfFixture.h"
#include "support/RestartQueue.h"

namespace {

using Operation = VnTest::RestartOperation;

// Reads at most 64 bytes, enough for these tiny files. A file that cannot be opened or read gives
// "<unreadable>", so the comparison fails visibly.
std::string ReadText(const std::string& path)
{
    CHandle file(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[64] = {};
    DWORD read = 0;
    if (!file || !ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr))
        return "<unreadable>";
    return std::string(buffer, read);
}

} // namespace

TEST_F(InfTest, MoveFileExMovesReplacesAndDeletesNow)
{
    CVnPtr<TestInf> inf(new TestInf());
    std::string source = WriteFile("new.dll", "new");
    std::string target = WriteFile("old.dll", "old", FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(0u, inf->_MoveFileEx(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ("new", ReadText(target));
    EXPECT_FALSE(Exists(source));

    EXPECT_EQ(0u, inf->_MoveFileEx(target.c_str(), Path("fresh.dll").c_str(), FALSE));
    EXPECT_EQ("new", ReadText(Path("fresh.dll")));

    // An empty target deletes the source at once.
    EXPECT_EQ(0u, inf->_MoveFileEx(Path("fresh.dll").c_str(), "", FALSE));
    EXPECT_FALSE(Exists(Path("fresh.dll")));
    EXPECT_EQ(0u, inf->GetResult());
    EXPECT_TRUE(VnTest::QueuedRestartOperationsUnder(m_root).empty());
}

TEST_F(InfTest, MoveFileExOntoALockedFileQueuesTheReplacementAndRequiresARestart)
{
    CVnPtr<TestInf> inf(new TestInf());
    std::string source = WriteFile("new.dll", "new");
    std::string target = WriteFile("locked.dll", "old");
    // An open handle without delete sharing makes the immediate replacement fail, which forces the
    // queued path.
    CHandle lock(CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock.Valid());

    EXPECT_EQ(0u, inf->_MoveFileEx(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ(1u, inf->GetResult());
    EXPECT_EQ("old", ReadText(target));
    auto queued = VnTest::QueuedRestartOperationsUnder(m_root);
    // Two operations are queued in this order. First the locked target is deleted at restart; then
    // a copy staged under the test root's vni folder is moved onto it. The staged copy already
    // holds the new content.
    ASSERT_EQ(2u, queued.size());
    EXPECT_EQ((Operation{target, ""}), queued[0]);
    EXPECT_EQ(target, queued[1].second);
    EXPECT_EQ(0, _strnicmp(queued[1].first.c_str(), Path("vni").c_str(), Path("vni").size()))
        << queued[1].first;
    EXPECT_EQ("new", ReadText(queued[1].first));
}

TEST_F(InfTest, MoveFileExDeletionOfALockedFileIsQueuedAndKeepsAHigherResult)
{
    CVnPtr<TestInf> inf(new TestInf());
    std::string source = WriteFile("busy.dll", "x");
    CHandle lock(
        CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock.Valid());
    // The test expects this result to read back as 14 and to outrank the restart demand that the
    // queued deletion sets.
    inf->SetResult(VNINF_REGISTRATION_FAILED);

    EXPECT_EQ(0u, inf->_MoveFileEx(source.c_str(), nullptr, FALSE));
    EXPECT_EQ(14u, inf->GetResult());
    EXPECT_EQ((std::vector<Operation>{{source, ""}}), VnTest::QueuedRestartOperationsUnder(m_root));
}

TEST_F(InfTest, MoveFileExRefusesPathsTheFileFunctionsCannotReach)
{
    CVnPtr<TestInf> inf(new TestInf());
    std::string source = WriteFile("a.dll", "a");
    // A 300-character name pushes the full path past 260 characters; it is refused as either
    // target or source, and so is an empty source.
    std::string overlong = Path(std::string(300, 'd'));

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              inf->_MoveFileEx(source.c_str(), overlong.c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              inf->_MoveFileEx(overlong.c_str(), nullptr, FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->_MoveFileEx("", source.c_str(), FALSE));
    EXPECT_EQ(0u, inf->GetResult());
    EXPECT_TRUE(Exists(source));
    EXPECT_TRUE(VnTest::QueuedRestartOperationsUnder(m_root).empty());
}
