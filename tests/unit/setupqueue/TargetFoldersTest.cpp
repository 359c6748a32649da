// A name is taken for missing without a lookup only where nothing but the command itself can have put it.
#include "inf/TargetFolders.h"
#include "support/TempFolder.h"
#include "support/UserWritableFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class TargetFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VnTest::RecreateFolder(m_root));
        m_targets.Start();
    }
    std::string Path(const std::string& relative) const { return m_root + "\\" + relative; }

    std::string m_root = VnTest::TestFolderPath("qt", false);
    CVnTargetFolders m_targets;
};

TEST_F(TargetFoldersTest, AFolderThatWasMissingOrEmptyLacksWhatTheQueueHasNotPlaced)
{
    ASSERT_TRUE(CreateDirectoryA(Path("empty").c_str(), nullptr));
    for (const char* folder : {"missing\\deeper", "empty"}) {
        SCOPED_TRACE(folder);
        const std::string first = Path(std::string(folder) + "\\a.dll");
        // The first name is looked up, which also journals the folders the queue is about to make.
        EXPECT_FALSE(m_targets.KnownMissing(first));
        m_targets.Placing(first);
        EXPECT_TRUE(m_targets.KnownMissing(Path(std::string(folder) + "\\b.dll")));
        EXPECT_FALSE(m_targets.KnownMissing(Path(std::string(folder) + "\\A.DLL")));
    }
}

// The second name of a folder tells: the first is always looked up.
TEST_F(TargetFoldersTest, WhatTheQueueCannotAccountForIsLookedUp)
{
    for (const char* folder : {"held", "nested", "delayed", "next"})
        ASSERT_TRUE(CreateDirectoryA(Path(folder).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Path("nested\\inner").c_str(), nullptr));
    ASSERT_TRUE(CloseHandle(
        CreateFileA(Path("held\\x.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
    for (const char* folder : {"held", "nested", "delayed"}) {
        SCOPED_TRACE(folder);
        const std::string first = Path(std::string(folder) + "\\a.dll");
        EXPECT_FALSE(m_targets.KnownMissing(first));
        m_targets.Placing(first);
        // A delayed copy, or a file set aside, leaves a name the command did not place.
        if (std::string(folder) == "delayed")
            m_targets.Forget(first);
        EXPECT_FALSE(m_targets.KnownMissing(Path(std::string(folder) + "\\b.dll")));
    }
    // Nothing carries over to the next command, and between commands nothing is known.
    m_targets.Placing(Path("next\\a.dll"));
    m_targets.Stop();
    EXPECT_FALSE(m_targets.KnownMissing(Path("next\\b.dll")));
    EXPECT_FALSE(m_targets.KnownMissing(Path("next\\c.dll")));
    ASSERT_TRUE(CloseHandle(
        CreateFileA(Path("next\\a.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
    m_targets.Start();
    EXPECT_FALSE(m_targets.KnownMissing(Path("next\\b.dll")));
    EXPECT_FALSE(m_targets.KnownMissing(Path("next\\c.dll")));
}

// Where another account may add names, one it plants after the folder's first look is its file: taken
// for missing, the copy would write the product's bytes into that file, which keeps its owner and list.
TEST_F(TargetFoldersTest, AFolderOthersMayAddToIsLookedUpEveryTime)
{
    ASSERT_TRUE(CreateDirectoryA(Path("empty").c_str(), nullptr));
    VnTest::CUserWritableFolder shared(m_root);
    for (const char* folder : {"missing\\deeper", "empty"}) {
        SCOPED_TRACE(folder);
        const std::string first = Path(std::string(folder) + "\\a.dll");
        EXPECT_FALSE(m_targets.KnownMissing(first));
        m_targets.Placing(first);
        // The other account makes the folder the command was about to make, and a file in it.
        CreateDirectoryA(Path("missing").c_str(), nullptr);
        CreateDirectoryA(Path(folder).c_str(), nullptr);
        const std::string planted = Path(std::string(folder) + "\\b.dll");
        ASSERT_TRUE(
            CloseHandle(CreateFileA(planted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
        EXPECT_FALSE(m_targets.KnownMissing(planted));
    }
}

} // namespace
