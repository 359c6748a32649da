#include "platform/DirectoryTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Removes a folder tree through the "\\?\" form, which also reaches levels past 260 characters.
void RemoveTree(const std::wstring& longPath)
{
    WIN32_FIND_DATAW data;
    // The pattern also returns . and .., which are skipped below so the walk does not recurse into
    // the folder itself or its parent.
    HANDLE find = FindFirstFileW((longPath + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = longPath + L"\\" + name;
            // Depth first: children are removed before the folder, since RemoveDirectoryW only
            // deletes an empty folder. Failures are ignored.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(longPath.c_str());
}

bool IsFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class DirectoryTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_root = std::wstring(temp) + L"vninst_dirtree";
        // Clears what a failed earlier run left behind, as CreateDirectoryW fails on an existing
        // folder.
        RemoveTree(L"\\\\?\\" + m_root);
        ASSERT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr));
        GetCurrentDirectoryW(MAX_PATH, m_saved);
        ASSERT_TRUE(SetCurrentDirectoryW(m_root.c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(m_saved);
        RemoveTree(L"\\\\?\\" + m_root);
    }

    std::wstring m_root;
    wchar_t m_saved[MAX_PATH];
};

TEST_F(DirectoryTree, RelativePathIsCreatedLevelByLevelBelowTheCurrentFolder)
{
    DWORD error = 1;
    EXPECT_TRUE(CreateDirectoryTree(L"a\\b\\c", &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(IsFolder(m_root + L"\\a\\b\\c"));
}

TEST_F(DirectoryTree, BackslashRootedPathLandsOnTheCurrentDrive)
{
    // Dropping the first two characters, the drive letter and colon, leaves a path rooted at the
    // top of the current drive.
    std::wstring rooted = m_root.substr(2) + L"\\rooted\\x";
    ASSERT_EQ(rooted.front(), L'\\');
    DWORD error = 1;
    EXPECT_TRUE(CreateDirectoryTree(rooted.c_str(), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(IsFolder(m_root + L"\\rooted\\x"));
}

TEST_F(DirectoryTree, PathsLongerThanMaxPathWorkRelativeAbsoluteAndPrefixed)
{
    // Twelve levels of a backslash and 30 letters add 372 characters, so every expected path is
    // over 260.
    std::wstring deep;
    for (int i = 0; i < 12; ++i)
        deep += L"\\" + std::wstring(30, static_cast<wchar_t>(L'a' + i));
    const std::wstring inputs[] = {L"rel" + deep, m_root + L"\\abs" + deep,
                                   L"\\\\?\\" + m_root + L"\\pre" + deep};
    const std::wstring expected[] = {m_root + L"\\rel" + deep, m_root + L"\\abs" + deep,
                                     m_root + L"\\pre" + deep};
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(expected[i].size(), 260u);
        DWORD error = 1;
        EXPECT_TRUE(CreateDirectoryTree(inputs[i].c_str(), &error)) << i;
        EXPECT_EQ(error, 0u) << i;
        EXPECT_TRUE(IsFolder(L"\\\\?\\" + expected[i])) << i;
    }
}

TEST_F(DirectoryTree, ExistingFolderIsSuccessWithAlreadyExists)
{
    // An existing last level is success, with ERROR_ALREADY_EXISTS in the out value.
    DWORD error = 0;
    ASSERT_TRUE(CreateDirectoryTree(L"p\\q", &error));
    EXPECT_TRUE(CreateDirectoryTree((m_root + L"\\p\\q").c_str(), &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last level is new: the existing parents are no error.
    EXPECT_TRUE(CreateDirectoryTree(L"p\\q\\r\\", &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(IsFolder(m_root + L"\\p\\q\\r"));
}

TEST_F(DirectoryTree, DotDotIsResolvedNotCreatedLiterally)
{
    DWORD error = 1;
    // skip is entered and then left by .., so only up and kept may exist.
    EXPECT_TRUE(CreateDirectoryTree(L"up\\skip\\..\\kept", &error));
    EXPECT_TRUE(IsFolder(m_root + L"\\up\\kept"));
    EXPECT_FALSE(IsFolder(m_root + L"\\up\\skip"));
}

TEST_F(DirectoryTree, NullEmptyAndFilesInTheWayFail)
{
    DWORD error = 0;
    // Null gives ERROR_INVALID_PARAMETER; the empty string fails too, with its error value not
    // checked.
    EXPECT_FALSE(CreateDirectoryTree(nullptr, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(CreateDirectoryTree(L"", &error));

    HANDLE file =
        CreateFileW((m_root + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // A file where the folder should be is not reported as an existing folder.
    error = 0;
    EXPECT_FALSE(CreateDirectoryTree(L"file", &error));
    EXPECT_NE(error, 0u);
    error = 0;
    // A file as a middle level also fails, and nothing is created below it.
    EXPECT_FALSE(CreateDirectoryTree(L"file\\below", &error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(IsFolder(m_root + L"\\file\\below"));
}

} // namespace
