#include "app/SelfInstall.h"
#include "inf/SharedPackages.h"
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "support/ScriptFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The engine's registrations in the shared modules, for an installer folder of the test's own.
class SelfRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Varnex");
        // The spaced folder name gives the path a short form that differs from the long one, which
        // ShortPathDataMovesToTheLongPathKey needs.
        m_installer = VnTest::TestFolderPath("selfreg", false) + "\\Long Installer Folder";
        // Deletes the parent of the installer folder, so files from an earlier run are gone.
        DeleteDirectoryTree(RootOf(m_installer).c_str(), TRUE);
        // CreateDirectoryPath reports 0 on success and makes the installer folder and its version
        // folder in one call.
        ASSERT_EQ(CreateDirectoryPath((m_installer + "\\5.2.1.99").c_str()), 0);
        m_legacy = m_installer + "\\vninst.exe";
        m_versioned = m_installer + "\\5.2.1.99\\VnInst.exe";
        for (const std::string* path : {&m_legacy, &m_versioned})
            ASSERT_TRUE(CopyFileA(VnTest::FixturePath("engine99.exe").c_str(), path->c_str(), FALSE));
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Varnex");
        DeleteDirectoryTree(RootOf(m_installer).c_str(), TRUE);
    }
    static std::string RootOf(const std::string& installer)
    {
        // Cuts at the last backslash, e.g. "T\selfreg\Long Installer Folder" becomes "T\selfreg".
        return installer.substr(0, installer.rfind('\\'));
    }

    CVnSelfInstall Self(const std::string& modulePath)
    {
        // Each call builds a new object for the given module path, sharing the log, the installer
        // folder and a test-only settings key.
        return CVnSelfInstall(m_log, modulePath, m_installer, "Software\\VarnexTest\\SelfRegistration");
    }
    static std::string ModuleKey(const std::string& path)
    {
        std::string name;
        // Uses the same naming as the engine, so the tests look where the engine writes; a refused
        // path is flagged but still yields a key path.
        EXPECT_TRUE(SharedModuleKeyName(path.c_str(), name));
        return std::string(kVnSharedModulesKey) + "\\" + name;
    }
    static bool HasValue(const std::string& key, const char* name)
    {
        // No buffer is passed, so this only tests whether the value exists; a null name means the
        // default value.
        return RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
    }

    CLogger m_log;
    std::string m_installer;
    std::string m_legacy;
    std::string m_versioned;
};

TEST_F(SelfRegistration, AVersionedCopyCountsAsTheLegacyExecutable)
{
    ASSERT_EQ(Self(m_versioned).RegisterSelf("{A}"), 0u);
    ASSERT_EQ(Self(m_legacy).RegisterSelf("{B}"), 0u);
    EXPECT_TRUE(HasValue(ModuleKey(m_legacy), "{A}"));
    EXPECT_TRUE(HasValue(ModuleKey(m_legacy), "{B}"));
    // The versioned path never gets a key of its own.
    EXPECT_FALSE(HasValue(ModuleKey(m_versioned), "{A}"));

    BOOL nothingLeft = TRUE;
    EXPECT_EQ(Self(m_legacy).UnregisterSelf("{A}", &nothingLeft), 0u);
    // B still holds the module after A lets go.
    EXPECT_FALSE(nothingLeft);
    EXPECT_EQ(Self(m_versioned).UnregisterSelf("{B}", &nothingLeft), 0u);
    EXPECT_TRUE(nothingLeft);
    // After the last release not even the default value that holds the path is left.
    EXPECT_FALSE(HasValue(ModuleKey(m_legacy), nullptr));
}

TEST_F(SelfRegistration, ShortPathDataMovesToTheLongPathKey)
{
    char shortPath[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(m_legacy.c_str(), shortPath, MAX_PATH), 0u);
    // With equal forms the test would prove nothing, so it stops here.
    ASSERT_NE(_stricmp(shortPath, m_legacy.c_str()), 0) << "the test needs a path with a distinct short form";
    ASSERT_EQ(RegisterSharedModule(shortPath, "{OLD}"), 0u);

    // Run from the versioned copy, the migration still targets the legacy executable's long-path
    // key.
    Self(m_versioned).MigrateSharedModuleShortPath();

    EXPECT_TRUE(HasValue(ModuleKey(m_legacy), "{OLD}"));
    char stored[MAX_PATH] = {};
    DWORD size = sizeof(stored);
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, ModuleKey(m_legacy).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                           stored, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(stored, m_legacy.c_str());
    CHKey gone;
    // The short-path key is gone after the move.
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ModuleKey(shortPath).c_str(), 0, KEY_READ, gone.Put()),
              ERROR_SUCCESS);

    // Once the long-path key exists, short-path data is left where it is.
    ASSERT_EQ(RegisterSharedModule(shortPath, "{LATER}"), 0u);
    Self(m_versioned).MigrateSharedModuleShortPath();
    // On the second run the long-path key already exists, so {LATER} stays under the short-path
    // key.
    EXPECT_TRUE(HasValue(ModuleKey(shortPath), "{LATER}"));
    EXPECT_FALSE(HasValue(ModuleKey(m_legacy), "{LATER}"));
}

} // namespace
