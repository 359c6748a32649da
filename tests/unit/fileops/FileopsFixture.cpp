#include "FileopsFixture.h"

namespace {

std::string Narrow(const std::wstring& wide)
{
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

std::string WithoutNtPrefix(std::string path)
{
    if (!path.empty() && path[0] == '!')
        path.erase(0, 1);
    if (path.rfind("\\??\\", 0) == 0)
        path.erase(0, 4);
    return path;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::vector<std::wstring> ReadMultiString(HKEY key, const wchar_t* name)
{
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings;
    for (size_t at = 0; at < bytes / sizeof(wchar_t);) {
        std::wstring item(data.c_str() + at);
        strings.push_back(item);
        at += item.size() + 1;
    }
    return strings;
}

void RemoveAll(const std::wstring& path)
{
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
    find.Reset();
    RemoveDirectoryW(path.c_str());
}

} // namespace

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void FileopsTest::SetUp()
{
    GetCurrentDirectoryA(MAX_PATH, m_savedDirectory);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The tick count keeps queue entries of earlier runs on the same machine apart.
    std::string name =
        "fileops" + std::to_string(GetTickCount()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_root = temp + name;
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
    ASSERT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
}

void FileopsTest::MakeFile(const std::string& relative, const std::string& text, DWORD attributes) const
{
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
    EXPECT_TRUE(handle.Valid()) << relative;
    return handle;
}

std::vector<std::string> FileopsTest::TempFilesIn(const std::string& folder) const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA match{};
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
    CHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings = ReadMultiString(key.Get(), L"PendingFileRenameOperations");
    std::vector<Operation> mine;
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        Operation operation{WithoutNtPrefix(Narrow(strings[i])), WithoutNtPrefix(Narrow(strings[i + 1]))};
        if (StartsWithNoCase(operation.first, m_root + "\\") ||
            StartsWithNoCase(operation.second, m_root + "\\"))
            mine.push_back(operation);
    }
    return mine;
}
