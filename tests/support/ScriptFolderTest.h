#pragma once
#include "inf/InfFile.h"

#include <gtest/gtest.h>

#include <string>

namespace VnTest {

// A private folder per test and the cleanup list script objects need; both go at the end.
class ScriptFolderTest : public ::testing::Test
{
protected:
    ScriptFolderTest(const std::string& prefix, bool stampWithTicks);
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return m_root + "\\" + relative; }

    std::string m_root;
    CVnPtr<CCleanUp> m_cleanup;

private:
    std::string m_prefix;
    bool m_stampWithTicks;
};

} // namespace VnTest
