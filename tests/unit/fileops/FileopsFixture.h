#pragma once
#include "platform/Handles.h"
#include "support/RestartQueue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A private folder under %TEMP% per test, and a reader of the system's restart queue.
class FileopsTest : public ::testing::Test
{
public:
    using Operation = VnTest::RestartOperation;

protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return m_root + "\\" + relative; }
    void MakeFolder(const std::string& relative) const;
    void MakeFile(const std::string& relative, const std::string& text = "x",
                  DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;
    std::string ReadText(const std::string& path) const;
    // Opens a file or folder without FILE_SHARE_DELETE, as another program in use would.
    CHandle Hold(const std::string& relative) const;
    // The temporary files of MoveFileOnRestart in a folder (GetTempFileNameA keeps 3 prefix characters).
    std::vector<std::string> TempFilesIn(const std::string& folder) const;

    // The queued (source, destination) pairs that lie in this test's folder, in queue order,
    // as full paths without the "\??\" prefix; deletions have an empty destination.
    std::vector<Operation> QueuedOperations() const;

    std::string m_root;

private:
    char m_savedDirectory[MAX_PATH] = {};
};

using VnTest::Exists;
using VnTest::IsFolder;
