/*
 * Checks how CVnInstModule::_DoesFileExist turns a name into WorkFile. A full path to an existing
 * file is stored as given, and a bare name is found through the current folder. Every failing name
 * leaves WorkFile empty. The fixture makes an empty setup.inf in a temporary folder and saves the
 * current folder. TearDown restores that folder before deleting the file and the folder, so a test
 * that changes folder does not affect the next one.
 */
#include "app/VnInstModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DoesFileExist : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_folder = std::string(temp) + "vninst_dfe";
        CreateDirectoryA(m_folder.c_str(), nullptr);
        m_file = m_folder + "\\setup.inf";
        // The handle is closed at once, because the tests need only the file to exist.
        HANDLE file = CreateFileA(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
        GetCurrentDirectoryA(MAX_PATH, m_saved);
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(m_saved);
        DeleteFileA(m_file.c_str());
        RemoveDirectoryA(m_folder.c_str());
    }

    std::string m_folder;
    std::string m_file;
    char m_saved[MAX_PATH];
};

TEST_F(DoesFileExist, FullPathOfAnExistingFileBecomesTheWorkFile)
{
    CVnInstModule module;
    EXPECT_TRUE(module._DoesFileExist(m_file.c_str()));
    EXPECT_EQ(module.WorkFile, m_file);
}

TEST_F(DoesFileExist, BareNameIsSearchedForInTheCurrentFolder)
{
    SetCurrentDirectoryA(m_folder.c_str());
    CVnInstModule module;
    EXPECT_TRUE(module._DoesFileExist("setup.inf"));
    // The comparison ignores letter case, so only the folder and the name must match.
    EXPECT_EQ(_stricmp(module.WorkFile.c_str(), m_file.c_str()), 0) << module.WorkFile;
}

TEST_F(DoesFileExist, MissingEmptyFolderAndOverlongNamesLeaveTheWorkFileUnset)
{
    const std::string names[] = {"",
                                 m_folder + "\\missing.inf",
                                 m_folder,
                                 "missing.inf",
                                 "C:\\" + std::string(100000, 'a'),
                                 std::string(100000, 'b')};
    for (const std::string& name : names) {
        CVnInstModule module;
        EXPECT_FALSE(module._DoesFileExist(name.c_str())) << name.substr(0, 40);
        EXPECT_TRUE(module.WorkFile.empty());
    }
}

} // namespace
