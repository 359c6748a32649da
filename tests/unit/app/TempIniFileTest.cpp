// Where a run's private cleanup list goes: the temporary folder the environment names.
#include "app/VnInstModule.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

class TempIniFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = VnTest::TestFolderPath("vninst_tif", false);
        ASSERT_TRUE(VnTest::RecreateFolder(m_folder));
        for (const char* name : {"TMP", "TEMP"}) {
            char value[MAX_PATH] = {};
            GetEnvironmentVariableA(name, value, MAX_PATH);
            m_saved.emplace_back(name, value);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
            SetEnvironmentVariableA(name.c_str(), value.c_str());
    }

    static void PointTempAt(const std::string& path)
    {
        SetEnvironmentVariableA("TMP", path.c_str());
        SetEnvironmentVariableA("TEMP", path.c_str());
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_folder;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(TempIniFile, AMissingTemporaryFolderIsCreatedAndHoldsTheList)
{
    const std::string temp = m_folder + "\\new\\deeper";
    PointTempAt(temp);
    CVnInstModule module;
    std::string path = m_folder + "\\";
    ASSERT_EQ(module._GetTempIniFile(path), 0u);
    EXPECT_TRUE(VnTest::IsFolder(temp));
    EXPECT_EQ(path.rfind(temp + "\\{", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 5), "}.ini");
}

// A file where the temporary folder should be belongs to someone else: it stays, and the run has no
// private list.
TEST_F(TempIniFile, AFileNamedAsTheTemporaryFolderIsNeverReplaced)
{
    const std::string file = m_folder + "\\kernel32.dll";
    std::ofstream(file, std::ios::binary) << "MZ somebody's file";
    for (const std::string& temp : {file, file + "\\sub"}) {
        PointTempAt(temp);
        CVnInstModule module;
        std::string path = m_folder + "\\";
        EXPECT_NE(module._GetTempIniFile(path), 0u) << temp;
        EXPECT_FALSE(VnTest::IsFolder(file));
        EXPECT_EQ(Read(file), "MZ somebody's file");
    }
}

} // namespace
