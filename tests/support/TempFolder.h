#pragma once
#include <windows.h>

#include <string>

namespace VnTest {

// A folder path under the machine's temporary folder named after the running test. The tick count,
// when asked for, keeps restart-queue entries of earlier runs on the same machine apart.
std::string TestFolderPath(const std::string& prefix, bool stampWithTicks);
// Removes what an earlier run left at the test's folder and creates it afresh.
bool RecreateFolder(const std::string& folder);

bool Exists(const std::string& path);
bool IsFolder(const std::string& path);

} // namespace VnTest
