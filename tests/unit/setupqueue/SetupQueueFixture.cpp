/*
 * Supports the setup-queue tests, which run with long paths and signature checks turned off and
 * with a clean registry record key and zeroed file-progress globals. SetUp saves the module's two
 * flags before overriding them, and TearDown puts them back after the base folder teardown. Open
 * builds a SetupInf that writes into the fixture's cleanup list, and CleanupEntries commits that
 * list and reads it back as INI sections. The free helpers read and write the per-user registry
 * key where registration fixtures record their calls and pick up the exit code they are to return.
 */
#include "SetupQueueFixture.h"

#include "app/VnInstModule.h"
#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "support/ScriptFile.h"
#include "support/TempFolder.h"

namespace {

// SetUp and TearDown delete this key, RecordedCalls reads it and SetRecordedExitCode writes it,
// all under HKEY_CURRENT_USER.
constexpr const char* kRecordKey = "Software\\VarnexTest\\Registrations";

} // namespace

RecordingSetupApi* SetupInf::UseRecordingSetupApi()
{
    // Init runs before reset hands the object to the script, so the script never holds an
    // uninitialised API; the returned pointer lets a test set failInstall or read defaulted while
    // the script keeps it.
    auto* api = new RecordingSetupApi();
    api->Init();
    m_setupApi.reset(api);
    return api;
}

void SetupQueueTest::SetUp()
{
    // Saved before the overrides so TearDown can restore whatever the process-wide module had.
    m_longPath = VnModule().LongPath;
    m_verifySignatures = VnModule().VerifySignatures;
    VnModule().LongPath = false;
    VnModule().VerifySignatures = FALSE;
    VnTest::ScriptFolderTest::SetUp();
    // Drops records left by an earlier test, so RecordedCalls starts out empty.
    RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
    g_fileProgress = 0;
    g_fileIncrement = 0;
}

void SetupQueueTest::TearDown()
{
    // The undo runs in reverse order to SetUp: base teardown first, then the key, then the two
    // flags.
    VnTest::ScriptFolderTest::TearDown();
    RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
    VnModule().LongPath = m_longPath;
    VnModule().VerifySignatures = m_verifySignatures;
}

std::string SetupQueueTest::WriteFile(const std::string& relative, const std::string& text) const
{
    return VnTest::WriteTextFile(Path(relative), text);
}

std::string SetupQueueTest::CopyFixture(const char* fixture, const std::string& name) const
{
    std::string source = VnTest::FixturePath(fixture);
    std::string target = Path(name);
    // FALSE lets an existing target be overwritten; EXPECT rather than ASSERT still returns the
    // target path, and the message carries the source and the last error.
    EXPECT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << source << " " << GetLastError();
    return target;
}

CVnPtr<SetupInf> SetupQueueTest::Open(const std::string& script, DWORD installType)
{
    CVnPtr<SetupInf> inf(new SetupInf());
    // Every script opened here uses the application id "{TEST-APP}" and the fixture's cleanup
    // list; a failed init is recorded but the object is still returned.
    EXPECT_TRUE(VnTest::InitScript(*inf.Get(), script, installType, "{TEST-APP}", FALSE, m_cleanup.Get()))
        << script;
    return inf;
}

std::string SystemRegsvr32()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\regsvr32.exe";
}

std::vector<std::string> SetupQueueTest::CleanupEntries() const
{
    std::vector<std::string> entries;
    // Commit runs first so the work file holds everything pending before it is parsed as an INI
    // file.
    m_cleanup->Commit();
    std::string file = m_cleanup->WorkFile();
    // The names come back as a list of strings, each ended by a null, with an extra null at the
    // end; the loop skips strlen+1 each time and stops at the empty string. Output past 32768
    // bytes is cut off.
    std::vector<char> sections(32768);
    GetPrivateProfileSectionNamesA(sections.data(), static_cast<DWORD>(sections.size()), file.c_str());
    for (const char* section = sections.data(); *section; section += strlen(section) + 1) {
        std::vector<char> lines(32768);
        GetPrivateProfileSectionA(section, lines.data(), static_cast<DWORD>(lines.size()), file.c_str());
        // Keeps only as many characters as "{TEST-APP}" has (10), so a section whose name starts
        // with that id and goes on shows as "{TEST-APP}", giving entries such as
        // "{TEST-APP}|a.dll=1".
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
    // A missing key or value, a value that is not REG_SZ, or one too long for 256 bytes all give
    // an empty string.
    if (RegGetValueA(HKEY_CURRENT_USER, kRecordKey, moduleName.c_str(), RRF_RT_REG_SZ, nullptr, calls,
                     &size) != ERROR_SUCCESS)
        return {};
    return calls;
}

void SetRecordedExitCode(DWORD exitCode)
{
    CHKey key;
    // ASSERT in this void helper ends only the helper; the key is created if SetUp deleted it.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.Get(), "ExitCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&exitCode),
                             sizeof(exitCode)),
              ERROR_SUCCESS);
}
