/*
 * Helpers for the flow tests. They cover a two-call variable replacement, writing scripts and
 * opening them with a private temp base and an administrator check that always passes, and reading
 * the run's cleanup list. Two guards redirect standard error to a file and set an environment
 * variable for the length of a test.
 */
#include "FlowFixture.h"

#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "support/ScriptFile.h"
#include "support/TempFolder.h"

#include <vector>

std::string FlowInf::Replace(const char* text)
{
    DWORD size = 0;
    // The first call, with a null buffer, only reports the size; the second fills a buffer of that
    // size, and each failure returns its own marker text.
    if (_ReplaceVars(text, nullptr, &size) != ERROR_SUCCESS)
        return "<size failed>";
    std::vector<char> buffer(size);
    if (_ReplaceVars(text, buffer.data(), &size) != ERROR_SUCCESS)
        return "<replace failed>";
    return buffer.data();
}

std::string FlowTest::WriteScript(const std::string& name, const std::string& text) const
{
    return VnTest::WriteTextFile(Path(name), VnTest::WithVersionHeader(text));
}

CVnPtr<FlowInf> FlowTest::Open(const std::string& path, DWORD installType, BOOL copyToTemp, const char* appId)
{
    CVnPtr<FlowInf> inf(new FlowInf());
    // Private copies go under Path("pf") and the administrator check always answers yes, so runs
    // do not depend on the account running the tests.
    inf->m_tempBase = Path("pf");
    inf->m_isAdministrator = [] { return true; };
    EXPECT_TRUE(VnTest::InitScript(*inf.Get(), path, installType, appId, copyToTemp, m_cleanup.Get()))
        << path;
    return inf;
}

std::string FlowTest::CleanupEntry(const std::string& section, const std::string& item) const
{
    char value[MAX_PATH] = {};
    m_cleanup->Commit();
    GetPrivateProfileStringA(section.c_str(), item.c_str(), "<none>", value, sizeof(value),
                             m_cleanup->WorkFile().c_str());
    return value;
}

StdErrorCapture::StdErrorCapture(const std::string& file)
    : m_file(file), m_saved(GetStdHandle(STD_ERROR_HANDLE))
{
    m_capture = CHandle(CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    SetStdHandle(STD_ERROR_HANDLE, m_capture.Get());
}

StdErrorCapture::~StdErrorCapture()
{
    SetStdHandle(STD_ERROR_HANDLE, m_saved);
}

std::string StdErrorCapture::Text()
{
    // The saved handle is restored and the capture closed before reading, so the file holds
    // everything that was written; at most 1023 bytes are returned.
    SetStdHandle(STD_ERROR_HANDLE, m_saved);
    m_capture = CHandle();
    CHandle file(CreateFileA(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    char text[1024] = {};
    DWORD read = 0;
    ReadFile(file.Get(), text, sizeof(text) - 1, &read, nullptr);
    return std::string(text, read);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name)
{
    char old[4096] = {};
    DWORD length = GetEnvironmentVariableA(name, old, sizeof(old));
    // An empty value, or one that does not fit the 4096-byte buffer, counts as absent, and the
    // destructor then removes the variable.
    m_hadOld = length > 0 && length < sizeof(old);
    m_old = m_hadOld ? old : "";
    // A null value removes the variable for the length of the test.
    SetEnvironmentVariableA(name, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    SetEnvironmentVariableA(m_name.c_str(), m_hadOld ? m_old.c_str() : nullptr);
}
