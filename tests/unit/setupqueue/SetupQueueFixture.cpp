#include "SetupQueueFixture.h"

#include "app/VnInstModule.h"
#include "inf/ops/FilePrimitives.h"
#include "log/LogSettings.h"
#include "platform/Handles.h"

#include <cstdlib>

namespace {

constexpr const char* kRecordKey = "Software\\VarnexTest\\Registrations";

} // namespace

RecordingSetupApi* SetupInf::UseRecordingSetupApi()
{
    auto* api = new RecordingSetupApi();
    api->Init();
    m_setupApi.reset(api);
    return api;
}

void SetupQueueTest::SetUp()
{
    VnLogSettings::SetFullLogging(true);
    m_longPath = VnModule().LongPath;
    m_verifySignatures = VnModule().VerifySignatures;
    VnModule().LongPath = false;
    VnModule().VerifySignatures = FALSE;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("sq_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_root = temp + name;
    DeleteDirectoryTree(m_root.c_str(), TRUE);
    ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr)) << m_root;
    ASSERT_TRUE(CreateCleanUp(Path("cleanup.ini").c_str(), m_cleanup.Put()));
    RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
    g_fileProgress = 0;
    g_fileIncrement = 0;
}

void SetupQueueTest::TearDown()
{
    m_cleanup = CVnPtr<CCleanUp>();
    DeleteDirectoryTree(m_root.c_str(), TRUE);
    RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
    VnModule().LongPath = m_longPath;
    VnModule().VerifySignatures = m_verifySignatures;
}

std::string SetupQueueTest::WriteFile(const std::string& relative, const std::string& text) const
{
    std::string path = Path(relative);
    CHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.Valid()) << path;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    return path;
}

std::string SetupQueueTest::CopyFixture(const char* fixture, const std::string& name) const
{
    const char* folder = std::getenv("VN_FIXTURES");
    std::string source = std::string("Z:") + (folder ? folder : "") + "/" + fixture;
    std::string target = Path(name);
    EXPECT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << source << " " << GetLastError();
    return target;
}

CVnPtr<SetupInf> SetupQueueTest::Open(const std::string& script, DWORD installType)
{
    CVnPtr<SetupInf> inf(new SetupInf());
    EXPECT_TRUE(inf->_Init(script.c_str(), installType, "{TEST-APP}", FALSE, m_cleanup.Get(), 0, 100, FALSE,
                           0, nullptr, nullptr))
        << script;
    return inf;
}

std::vector<std::string> SetupQueueTest::CleanupEntries() const
{
    std::vector<std::string> entries;
    std::string file = m_cleanup->WorkFile();
    std::vector<char> sections(32768);
    GetPrivateProfileSectionNamesA(sections.data(), static_cast<DWORD>(sections.size()), file.c_str());
    for (const char* section = sections.data(); *section; section += strlen(section) + 1) {
        std::vector<char> lines(32768);
        GetPrivateProfileSectionA(section, lines.data(), static_cast<DWORD>(lines.size()), file.c_str());
        std::string shown = std::string(section).substr(0, strlen("{TEST-APP}"));
        for (const char* line = lines.data(); *line; line += strlen(line) + 1)
            entries.push_back(shown + "|" + line);
    }
    return entries;
}

std::string RecordedCalls(const std::string& moduleName)
{
    char calls[256] = {};
    DWORD size = sizeof(calls);
    if (RegGetValueA(HKEY_CURRENT_USER, kRecordKey, moduleName.c_str(), RRF_RT_REG_SZ, nullptr, calls,
                     &size) != ERROR_SUCCESS)
        return {};
    return calls;
}

void SetRecordedExitCode(DWORD exitCode)
{
    CHKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.Get(), "ExitCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&exitCode),
                             sizeof(exitCode)),
              ERROR_SUCCESS);
}
