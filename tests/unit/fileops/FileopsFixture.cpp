/*
 * Implements FileopsTest. SetUp saves the current directory, takes the test folder's path, removes
 * any leftover copy and creates the folder empty; TearDown restores the directory and removes the
 * folder. Helpers create, read and hold items under m_root with the ANSI calls, list the temporary
 * files of a folder and filter the restart queue to m_root.
 */
#include "FileopsFixture.h"

#include "support/RestartQueue.h"
#include "support/TempFolder.h"

namespace {

// Tries the path as a file, then as an empty folder, and only otherwise recurses into the children
// before removing the folder; failures are ignored, so held items simply stay.
void RemoveAll(const std::wstring& path)
{
    // Clears read-only first, since tests create read-only files and folders.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path.c_str()) || RemoveDirectoryW(path.c_str()))
        return;
    WIN32_FIND_DATAW match{};
    CFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &match));
    if (find) {
        do
            if (wcscmp(match.cFileName, L".") && wcscmp(match.cFileName, L".."))
                RemoveAll(path + L"\\" + match.cFileName);
        while (FindNextFileW(find.Get(), &match));
    }
    // Closes the search on the folder before the folder itself is removed.
    find.Reset();
    RemoveDirectoryW(path.c_str());
}

} // namespace

void FileopsTest::SetUp()
{
    GetCurrentDirectoryA(MAX_PATH, m_savedDirectory);
    m_root = VnTest::TestFolderPath("fileops", true);
    // Clears a folder left by an earlier interrupted run, which would otherwise make
    // CreateDirectoryA fail.
    TearDown();
    ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr)) << m_root;
}

void FileopsTest::TearDown()
{
    SetCurrentDirectoryA(m_savedDirectory);
    // The extended form reaches the folders that tests make deeper than MAX_PATH.
    RemoveAll(L"\\\\?\\" + std::wstring(m_root.begin(), m_root.end()));
}

void FileopsTest::MakeFolder(const std::string& relative) const
{
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
}

void FileopsTest::MakeFile(const std::string& relative, const std::string& text, DWORD attributes) const
{
    // No sharing and CREATE_ALWAYS: an existing file is overwritten and given the requested
    // attributes.
    CHandle file(
        CreateFileA(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    ASSERT_TRUE(file.Valid()) << relative;
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
}

std::string FileopsTest::ReadText(const std::string& path) const
{
    CHandle file(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // At most 256 bytes are read, so longer files come back truncated.
    char buffer[256] = {};
    DWORD read = 0;
    if (!file || !ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr))
        return "<unreadable>";
    return std::string(buffer, read);
}

CHandle FileopsTest::Hold(const std::string& relative) const
{
    CHandle handle(CreateFileA(Path(relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // EXPECT rather than ASSERT, because fatal assertions need a void function.
    EXPECT_TRUE(handle.Valid()) << relative;
    return handle;
}

std::vector<std::string> FileopsTest::TempFilesIn(const std::string& folder) const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA match{};
    // Matches names starting with "vni" and ending in .tmp; an empty vector when nothing matches.
    CFindHandle find(FindFirstFileA((folder + "\\vni*.tmp").c_str(), &match));
    if (!find)
        return names;
    do
        names.push_back(folder + "\\" + match.cFileName);
    while (FindNextFileA(find.Get(), &match));
    return names;
}

std::vector<FileopsTest::Operation> FileopsTest::QueuedOperations() const
{
    return VnTest::QueuedRestartOperationsUnder(m_root);
}
