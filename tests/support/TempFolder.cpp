/*
 * Builds per-test folder paths under the temporary folder and checks whether paths exist.
 */
#include "support/TempFolder.h"

#include "platform/FilePrimitives.h"

#include <gtest/gtest.h>

namespace VnTest {

std::string TestFolderPath(const std::string& prefix, bool stampWithTicks)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Prefix vn without ticks, suite Copy and test Works give <temp>vn_Copy_Works; GetTempPathA's
    // result ends in a backslash, so the name is appended directly.
    std::string name = prefix + (stampWithTicks ? std::to_string(GetTickCount()) : std::string()) + "_" +
                       info->test_suite_name() + "_" + info->name();
    // Parameterised tests carry '/' in their names.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return temp + name;
}

bool RecreateFolder(const std::string& folder)
{
    // Deletion failures are ignored; only the creation decides the result.
    DeleteDirectoryTree(folder.c_str(), TRUE);
    return CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace VnTest
