#include "CommandFixture.h"

#include "inf/ops/FilePrimitives.h"
#include "log/LogSettings.h"

#include <cstdlib>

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

std::string FixturePath(const std::string& name)
{
    const char* folder = std::getenv("VN_FIXTURES");
    std::string path = std::string("Z:") + (folder ? folder : "") + "/" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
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

std::string VersionOf(const std::string& path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return {};
    char text[64];
    wsprintfA(text, "%u,%u,%u,%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

CHandle HoldOpen(const std::string& path)
{
    CHandle handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(handle.Valid()) << path;
    return handle;
}

void CommandTest::SetUp()
{
    // Detail lines too, so that every log line's format runs.
    VnLogSettings::SetFullLogging(true);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("fc_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_root = temp + name;
    DeleteDirectoryTree(m_root.c_str(), TRUE);
    ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr)) << m_root;
    ASSERT_TRUE(CreateDirectoryA(Path("kit").c_str(), nullptr));
    ASSERT_TRUE(CreateCleanUp(Path("cleanup.ini").c_str(), m_cleanup.Put()));
}

void CommandTest::TearDown()
{
    m_cleanup = CVnPtr<CCleanUp>();
    DeleteDirectoryTree(m_root.c_str(), TRUE);
}

std::string CommandTest::WriteFile(const std::string& path, const std::string& text) const
{
    CHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.Valid()) << path;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    return path;
}

std::string CommandTest::ReadText(const std::string& path) const
{
    CHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             0, nullptr));
    if (!file)
        return "<missing>";
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

void CommandTest::KitModule(const std::string& fixture, const std::string& name) const
{
    ASSERT_TRUE(CopyFileA(FixturePath(fixture).c_str(), Kit(name).c_str(), FALSE)) << FixturePath(fixture);
}

CVnPtr<CommandInf> CommandTest::Open(const std::string& script, DWORD installType)
{
    std::string path = WriteFile(Kit("setup.inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\n" + script);
    CVnPtr<CommandInf> inf(new CommandInf());
    EXPECT_TRUE(inf->_Init(path.c_str(), installType, "{TEST-APP}", FALSE, m_cleanup.Get(), 0, 100, FALSE, 0,
                           nullptr, nullptr));
    return inf;
}

std::string CommandTest::CleanupKind(const std::string& item) const
{
    char kind[64] = {};
    GetPrivateProfileStringA("{TEST-APP}", item.c_str(), "", kind, sizeof(kind),
                             m_cleanup->WorkFile().c_str());
    return kind;
}

std::vector<CommandTest::Operation> CommandTest::QueuedOperations() const
{
    CHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS)
        return {};
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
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
        if (StartsWithNoCase(strings[i], m_root + "\\") || StartsWithNoCase(strings[i + 1], m_root + "\\"))
            mine.push_back({strings[i], strings[i + 1]});
    return mine;
}
