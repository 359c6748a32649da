/*
 * Exercises three caches. CRegistryCache is a registry key under a fixed parent that stores values
 * by the root name a script wrote and answers reads made with predefined handles.
 * UseSubstitutedDirectoryIds is a scope that points directory IDs of an open SetupAPI script at
 * substituted folders and puts the written ones back when it ends. DestinationIDCache resolves
 * [DestinationDirs] sections to folders through target and substituted ID tables. The directory
 * cases open a real script through SetupAPI in a fresh folder.
 */
#include "factory/DestinationIdCache.h"
#include "factory/DirectoryIdCache.h"
#include "factory/RegistryCache.h"
#include "factory/SubstitutedDirectoryIds.h"
#include "support/ScriptFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Reports whether the path opens for reading under HKEY_CURRENT_USER, closing the key at once. The
// tests check cache key paths this way, so those paths are relative to that hive.
bool KeyExists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Builds a key path one level below CRegistryCache::kParentKey, for example kParentKey followed by
// "\Cache: unit-values".
std::string CachePath(const char* name)
{
    return std::string(CRegistryCache::kParentKey) + "\\" + name;
}

// A value stored under the root text "HKLM" is found through HKEY_LOCAL_MACHINE and through
// lowercase "hklm", so root names match without regard to case. A query with a null buffer and
// size 0 returns the stored size.
TEST(RegistryCache, StoresValuesUnderTheScriptRootAndAnswersReads)
{
    CRegistryCache cache(CachePath("Cache: unit-values"));
    ASSERT_EQ(ERROR_SUCCESS, cache.Open());

    const BYTE text[] = "1.2.3";
    ASSERT_EQ(ERROR_SUCCESS,
              cache.SetValue("HKLM", "Software\\Varnex\\P", "Version", REG_SZ, text, sizeof(text)));
    EXPECT_TRUE(KeyExists(cache.KeyPath() + "\\HKLM\\Software\\Varnex\\P"));

    DWORD type = 0;
    char data[16] = {};
    DWORD size = sizeof(data);
    // Code asks with the predefined handle; the root name is how the script wrote it.
    EXPECT_EQ(ERROR_SUCCESS, cache.ReadValue(HKEY_LOCAL_MACHINE, "Software\\Varnex\\P", "Version", &type,
                                             reinterpret_cast<BYTE*>(data), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_STREQ("1.2.3", data);
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS,
              cache.QueryValue("hklm", "Software\\Varnex\\P", "Version", &type, nullptr, &size));
    EXPECT_EQ(sizeof(text), size);
    // The same subkey under another root is a different cached key, so this read finds nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              cache.ReadValue(HKEY_CURRENT_USER, "Software\\Varnex\\P", "Version", &type, nullptr, &size));
    // HKEY_CURRENT_CONFIG has no root in the cache, and the read returns 1 rather than a Win32
    // error code.
    EXPECT_EQ(1, cache.ReadValue(HKEY_CURRENT_CONFIG, "Software", "Version", &type, nullptr, &size));

    bool exists = true;
    EXPECT_EQ(ERROR_SUCCESS, cache.ValueExists("HKLM", "Software\\Varnex\\P", "Version", &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(ERROR_SUCCESS, cache.ValueExists("HKLM", "Software\\Varnex\\P", "Other", &exists));
    EXPECT_FALSE(exists);
    exists = true;
    // A missing key is reported as a successful answer of no value, not as an error.
    EXPECT_EQ(ERROR_SUCCESS, cache.ValueExists("HKLM", "Software\\Missing", "Version", &exists));
    EXPECT_FALSE(exists);

    EXPECT_EQ(ERROR_SUCCESS, cache.CreateKey("HKCR", ".vnx"));
    EXPECT_TRUE(KeyExists(cache.KeyPath() + "\\HKCR\\.vnx"));
    // Long root names, HKCC, the empty root and dot-dot roots all fail IsValidRoot. CreateKey and
    // SetValue with any of them return 1.
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKCC", "", "..", "HKLM\\.."}) {
        EXPECT_FALSE(cache.IsValidRoot(root)) << root;
        EXPECT_EQ(1, cache.CreateKey(root, "x")) << root;
        EXPECT_EQ(1, cache.SetValue(root, "x", "v", REG_SZ, text, sizeof(text))) << root;
    }
    // Destroy removes the whole cache key, including the root subkeys made under it.
    EXPECT_EQ(ERROR_SUCCESS, cache.Destroy());
    EXPECT_FALSE(KeyExists(cache.KeyPath()));
}

// Destroy removes only its own key. A sibling under the same parent, named like another process's
// cache, stays until it is destroyed itself.
TEST(RegistryCache, TeardownLeavesTheCachesOfOtherPreparations)
{
    CRegistryCache sibling(CachePath("Cache: 999999"));
    ASSERT_EQ(ERROR_SUCCESS, sibling.Open());
    CRegistryCache own(CachePath("Cache: unit-teardown"));
    ASSERT_EQ(ERROR_SUCCESS, own.Open());
    ASSERT_EQ(ERROR_SUCCESS, own.CreateKey("HKLM", "Software\\A\\B"));

    EXPECT_EQ(ERROR_SUCCESS, own.Destroy());
    EXPECT_FALSE(KeyExists(own.KeyPath()));
    EXPECT_TRUE(KeyExists(sibling.KeyPath()));

    EXPECT_EQ(ERROR_SUCCESS, sibling.Destroy());
}

// Get hands back one shared instance, named "Cache: " followed by the current process id, and its
// key already exists when Get returns.
TEST(RegistryCache, TheProcessCacheIsOneKeyNamedByTheProcessId)
{
    CRegistryCache* cache = CRegistryCache::Get();
    ASSERT_NE(nullptr, cache);
    EXPECT_EQ(cache, CRegistryCache::Get());
    EXPECT_EQ(CachePath(("Cache: " + std::to_string(GetCurrentProcessId())).c_str()), cache->KeyPath());
    EXPECT_TRUE(KeyExists(cache->KeyPath()));
}

// Create on a path that still holds values starts with none. The stale value under Software\Old is
// not seen, though the key path is the same.
TEST(RegistryCache, ANewCacheStartsEmptyWhereAnEndedProcessOfItsIdLeftOne)
{
    const std::string path = CachePath("Cache: unit-reused");
    CRegistryCache leftover(path);
    ASSERT_EQ(ERROR_SUCCESS, leftover.Open());
    const BYTE text[] = "stale";
    ASSERT_EQ(ERROR_SUCCESS, leftover.SetValue("HKLM", "Software\\Old", "V", REG_SZ, text, sizeof(text)));

    // Create returns an owned cache, released here through unique_ptr.
    std::unique_ptr<CRegistryCache> cache(CRegistryCache::Create(path));
    ASSERT_NE(nullptr, cache);
    EXPECT_TRUE(KeyExists(path));
    bool exists = true;
    EXPECT_EQ(ERROR_SUCCESS, cache->ValueExists("HKLM", "Software\\Old", "V", &exists));
    EXPECT_FALSE(exists);
    EXPECT_EQ(ERROR_SUCCESS, cache->Destroy());
}

TEST(RegistryCache, NoCacheWhereItsKeyCannotBeCreated)
{
    // Below a volatile key no lasting key can be made.
    const char* parent = "Software\\VnUnitVolatileParent";
    // Removes anything a previous run left, so the create below makes a new volatile key.
    RegDeleteTreeA(HKEY_CURRENT_USER, parent);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, parent, 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_WRITE, nullptr, &key, nullptr));
    RegCloseKey(key);
    // Create returns null instead of a cache when its key cannot be made, here because the
    // registry refuses a lasting subkey under a volatile one.
    EXPECT_EQ(nullptr, CRegistryCache::Create(std::string(parent) + "\\Cache: 1"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, parent));
}

// A script opened through SetupAPI, removed with its folder at the end.
class SetupScriptTest : public ::testing::Test
{
protected:
    // Each test gets an emptied folder and a loaded SetupAPI wrapper. A failed Init stops the test
    // before any script is opened.
    void SetUp() override
    {
        m_folder = VnTest::TestFolderPath("factory-caches", false);
        ASSERT_TRUE(VnTest::RecreateFolder(m_folder));
        ASSERT_TRUE(m_setupApi.Init());
    }
    void TearDown() override
    {
        // Only the script open at the end is closed here. Tests that reopen must close the earlier
        // handle themselves.
        if (m_inf)
            m_setupApi.CloseInfFile(m_inf);
    }
    // Writes the body after the version header as s.inf and opens it as a Win4 script. The error
    // line is received but not checked.
    void Open(const std::string& body)
    {
        std::string path = VnTest::WriteTextFile(m_folder + "\\s.inf", VnTest::WithVersionHeader(body));
        UINT errorLine = 0;
        m_inf = m_setupApi.OpenInfFile(path.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_inf);
    }
    // Field 1 of the first line of a section, as SetupAPI substitutes it.
    std::string Field(const char* section)
    {
        INFCONTEXT line = {};
        EXPECT_TRUE(m_setupApi.GetLineByIndex(m_inf, section, 0, &line));
        char text[MAX_PATH] = {};
        EXPECT_TRUE(m_setupApi.GetStringField(&line, 1, text, sizeof(text), nullptr));
        return text;
    }

    std::string m_folder;
    CVnSetupAPI m_setupApi;
    HINF m_inf = nullptr;
    CLogger m_log;
};

// SetupAPI keeps the IDs below 32768 to itself (error 87, as documented), so the switch is shown with
// IDs scripts may set.
TEST_F(SetupScriptTest, SubstitutedIdsResolveIntoTheOutputFolderOnlyInsideTheScope)
{
    // Only 33001 is set on the script. Inside the scope it reads as the substituted folder, and
    // after the scope the written path is back.
    Open("[Probe]\r\nf=%33001%\\a.dll\r\n");
    VnDirIdCache written{{33001, "C:\\Program Files\\Varnex"}, {33002, "C:\\Kit"}};
    VnDirIdCache substituted{{33001, "O\\PF\\Varnex"}};
    ASSERT_TRUE(m_setupApi.SetDirectoryId(m_inf, 33001, written[33001].c_str()));
    EXPECT_EQ("C:\\Program Files\\Varnex\\a.dll", Field("Probe"));
    {
        UseSubstitutedDirectoryIds scope(written, substituted, m_inf, m_setupApi, m_log);
        EXPECT_EQ("O\\PF\\Varnex\\a.dll", Field("Probe"));
    }
    EXPECT_EQ("C:\\Program Files\\Varnex\\a.dll", Field("Probe"));

    // A redirected ID without a written path keeps the redirected one; the others are still restored.
    VnDirIdCache orphan{{33001, "O\\PF\\Varnex"}, {33003, "O\\SR"}};
    {
        // Entered and left at once. 33003 has no written path to return to, yet 33001 must still
        // be restored.
        UseSubstitutedDirectoryIds scope(written, orphan, m_inf, m_setupApi, m_log);
    }
    EXPECT_EQ("C:\\Program Files\\Varnex\\a.dll", Field("Probe"));
}

TEST_F(SetupScriptTest, DestinationFoldersResolveThroughTargetAndSubstitutedIds)
{
    // For an x64 target, DefaultDestDir 16422 maps through the target table to O\P6 and SysFiles
    // 11 to O\SR\system32. AppFiles appears twice, and its later line with ID 10 gives O\SR. ID
    // 33999 is in no table, so Unknown has no folder, and section names match with case, so
    // "appfiles" misses.
    Open("[DestinationDirs]\r\n"
         "DefaultDestDir=16422\r\n"
         "AppFiles=33001,sub\r\n"
         "SysFiles=11\r\n"
         "Unknown=33999\r\n"
         "NoId=\r\n"
         "AppFiles=10\r\n");
    VnDirIdCache target;
    // Fills the target ID table for a layout rooted at "O".
    InitTargetDirectoryIds(target, "O", {"x64", "Windows7", true, ""});
    VnDirIdCache substituted{{33001, "O\\PF\\Varnex"}};
    DestinationIDCache cache(substituted, target, m_inf, m_setupApi, m_log);
    ASSERT_TRUE(cache.Build());
    EXPECT_EQ("O\\P6", cache.GetDefaultFolder());
    std::string folder;
    ASSERT_TRUE(cache.FindSectionFolder("SysFiles", folder));
    EXPECT_EQ("O\\SR\\system32", folder);
    // A later line for the same section replaces the earlier one.
    ASSERT_TRUE(cache.FindSectionFolder("AppFiles", folder));
    EXPECT_EQ("O\\SR", folder);
    EXPECT_FALSE(cache.FindSectionFolder("Unknown", folder));
    EXPECT_FALSE(cache.FindSectionFolder("appfiles", folder));
}

TEST_F(SetupScriptTest, DestinationIdsThatAreNoNumberFailTheBuild)
{
    // Each text is refused as a destination ID: letters, zero, trailing characters, a sign, and a
    // number too large for 32 bits. The script from the previous pass is closed before the next
    // one opens.
    for (const char* id : {"abc", "0", "16422x", "-1", "99999999999"}) {
        if (m_inf)
            m_setupApi.CloseInfFile(m_inf);
        Open(std::string("[DestinationDirs]\r\nFiles=") + id + "\r\n");
        VnDirIdCache target{{16422, "O\\PF"}};
        VnDirIdCache substituted;
        DestinationIDCache cache(substituted, target, m_inf, m_setupApi, m_log);
        EXPECT_FALSE(cache.Build()) << id;
    }
    m_setupApi.CloseInfFile(m_inf);
    // A script with no DestinationDirs section still builds, with an empty default folder.
    Open("[Other]\r\na=1\r\n");
    VnDirIdCache none;
    DestinationIDCache missing(none, none, m_inf, m_setupApi, m_log);
    EXPECT_TRUE(missing.Build());
    EXPECT_EQ("", missing.GetDefaultFolder());
}

} // namespace
