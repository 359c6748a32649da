#include "support/ScriptFolderTest.h"

#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "support/TempFolder.h"

namespace VnTest {

ScriptFolderTest::ScriptFolderTest(const std::string& prefix, bool stampWithTicks)
    : m_prefix(prefix), m_stampWithTicks(stampWithTicks)
{
}

void ScriptFolderTest::SetUp()
{
    // Detail lines too, so that every log line's format runs.
    VnLogSettings::SetFullLogging(true);
    m_root = TestFolderPath(m_prefix, m_stampWithTicks);
    ASSERT_TRUE(RecreateFolder(m_root)) << m_root;
    ASSERT_TRUE(CreateCleanUp(Path("cleanup.ini").c_str(), m_cleanup.Put()));
}

void ScriptFolderTest::TearDown()
{
    // The list holds its work file open until released.
    m_cleanup = CVnPtr<CCleanUp>();
    DeleteDirectoryTree(m_root.c_str(), TRUE);
}

} // namespace VnTest
