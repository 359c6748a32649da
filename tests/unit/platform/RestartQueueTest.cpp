#include "platform/RestartQueue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

TEST(RestartQueue, ValueStringsPairIntoOperationsWithoutTheirPrefixes)
{
    const std::vector<VnRestartOperation> operations =
        VnParseRestartOperations({L"\\??\\C:\\App\\old.dll", L"", L"\\??\\C:\\App\\a.tmp",
                                  L"!\\??\\C:\\App\\a.dll", L"\\??\\C:\\odd"});
    ASSERT_EQ(2u, operations.size());
    EXPECT_EQ(L"C:\\App\\old.dll", operations[0].source);
    EXPECT_EQ(L"", operations[0].destination);
    EXPECT_EQ(L"C:\\App\\a.tmp", operations[1].source);
    EXPECT_EQ(L"C:\\App\\a.dll", operations[1].destination);

    // Matching ignores case and accepts a destination as well as a source. For example,
    // "c:\app\OLD.dll" names the first operation and "C:\App\a.dll" names the second.
    for (const wchar_t* path : {L"c:\\app\\OLD.dll", L"C:\\App\\a.dll", L"C:\\App\\a.tmp"})
        EXPECT_TRUE(VnRestartQueueNames(operations, path)) << path;
    // A folder above an operation is not the operation's: the restart deletes only empty folders.
    for (const wchar_t* path : {L"C:\\App", L"C:\\App\\old.dll2", L""})
        EXPECT_FALSE(VnRestartQueueNames(operations, path)) << path;
}

TEST(RestartQueue, WhatMoveFileExQueuesIsReadBackInOrder)
{
    const std::string folder = VnTest::TestFolderPath("restartqueue", true);
    ASSERT_TRUE(VnTest::RecreateFolder(folder));
    const std::wstring file = std::wstring(folder.begin(), folder.end()) + L"\\queued.dll";
    const std::wstring aside = file + L".new";
    // The file need not exist. Only the delete entry is queued, which is why the call is expected
    // to succeed on an empty folder.
    ASSERT_TRUE(MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(
        MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));

    // The queue may already hold other entries, so only those whose source is this test's file or
    // its aside copy are kept.
    std::vector<VnRestartOperation> mine;
    for (const VnRestartOperation& operation : VnQueuedRestartOperations())
        if (operation.source == file || operation.source == aside)
            mine.push_back(operation);
    // Entries come back in the order queued: the delete first, then the rename of aside onto file.
    ASSERT_EQ(2u, mine.size());
    EXPECT_EQ(L"", mine[0].destination);
    EXPECT_EQ(aside, mine[1].source);
    EXPECT_EQ(file, mine[1].destination);
}
