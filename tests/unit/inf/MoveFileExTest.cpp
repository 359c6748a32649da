#include "InfFixture.h"

namespace {

std::string Narrow(const std::wstring& wide)
{
    return std::string(wide.begin(), wide.end());
}

std::string WithoutNtPrefix(std::string path)
{
    if (!path.empty() && path[0] == '!')
        path.erase(0, 1);
    if (path.rfind("\\??\\", 0) == 0)
        path.erase(0, 4);
    return path;
}

using Operation = std::pair<std::string, std::string>;

// The system's restart queue entries that touch the folder, in order; deletions have no target.
std::vector<Operation> QueuedUnder(const std::string& folder)
{
    CHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS)
        return {};
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes))
        return {};
    std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(data.data()), &bytes);
    std::vector<std::string> strings;
    for (size_t at = 0; at < bytes / sizeof(wchar_t);) {
        std::wstring item(data.c_str() + at);
        strings.push_back(WithoutNtPrefix(Narrow(item)));
        at += item.size() + 1;
    }
    std::vector<Operation> mine;
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (_strnicmp(strings[i].c_str(), folder.c_str(), folder.size()) == 0)
            mine.push_back({strings[i], strings[i + 1]});
    return mine;
}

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

    EXPECT_EQ(0u, inf->_MoveFileEx(Path("fresh.dll").c_str(), "", FALSE));
    EXPECT_FALSE(Exists(Path("fresh.dll")));
    EXPECT_EQ(0u, inf->GetResult());
    EXPECT_TRUE(QueuedUnder(m_root).empty());
}

TEST_F(InfTest, MoveFileExOntoALockedFileQueuesTheReplacementAndRequiresARestart)
{
    CVnPtr<TestInf> inf(new TestInf());
    std::string source = WriteFile("new.dll", "new");
    std::string target = WriteFile("locked.dll", "old");
    CHandle lock(CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock.Valid());

    EXPECT_EQ(0u, inf->_MoveFileEx(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ(1u, inf->GetResult());
    EXPECT_EQ("old", ReadText(target));
    auto queued = QueuedUnder(m_root);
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
    inf->SetResult(VNINF_REGISTRATION_FAILED);

    EXPECT_EQ(0u, inf->_MoveFileEx(source.c_str(), nullptr, FALSE));
    EXPECT_EQ(14u, inf->GetResult());
    EXPECT_EQ((std::vector<Operation>{{source, ""}}), QueuedUnder(m_root));
}

TEST_F(InfTest, MoveFileExRefusesPathsTheFileFunctionsCannotReach)
{
    CVnPtr<TestInf> inf(new TestInf());
    std::string source = WriteFile("a.dll", "a");
    std::string overlong = Path(std::string(300, 'd'));

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              inf->_MoveFileEx(source.c_str(), overlong.c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              inf->_MoveFileEx(overlong.c_str(), nullptr, FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), inf->_MoveFileEx("", source.c_str(), FALSE));
    EXPECT_EQ(0u, inf->GetResult());
    EXPECT_TRUE(Exists(source));
    EXPECT_TRUE(QueuedUnder(m_root).empty());
}
