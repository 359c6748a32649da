/*
 * Tests reference-counted shared package and module entries under HKLM\Software\Varnex. Each
 * application id is a DWORD value on the entry's key. A release removes or counts down that value
 * and reports through `last` whether no holder is left, and keys left empty are removed up to the
 * vendor key. SharedPkgSection runs a [Shared_pkg] section through the script walker, which
 * registers each line on install and releases it on uninstall. Every test deletes the vendor key
 * before and after it runs.
 */
#include "../exe/ScriptFixture.h"

#include "inf/SharedPackages.h"

namespace {

constexpr char kPackages[] = "Software\\Varnex\\SharedPackages";
constexpr char kModules[] = "Software\\Varnex\\SharedModules";

bool KeyExists(const std::string& path)
{
    CHKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

// The AppID value of an entry, or -1 when it is missing.
long long AppValue(const std::string& path, const char* appId)
{
    // Widened to long long so that -1 for a missing value cannot clash with any DWORD the registry
    // holds.
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), appId, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return -1;
    return value;
}

void SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size)
{
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, path.c_str(), name, type, data, size), ERROR_SUCCESS);
}

class SharedEntries : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Runs after the base SetUp, so every test starts without vendor keys.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Varnex");
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Varnex");
        ScriptTest::TearDown();
    }
    static std::string Package(const char* id) { return std::string(kPackages) + "\\" + id; }
};

TEST_F(SharedEntries, PackageIsReleasedByItsLastAppIdOnly)
{
    ASSERT_EQ(RegisterSharedPackage("P", "C:\\Pkg", "A"), 0u);
    ASSERT_EQ(RegisterSharedPackage("P", "C:\\Pkg", "B"), 0u);
    // Registering B a second time does not raise its count, as the 0 read below shows.
    ASSERT_EQ(RegisterSharedPackage("P", "C:\\Pkg", "B"), 0u);
    char path[MAX_PATH] = {};
    DWORD size = sizeof(path);
    EXPECT_EQ(
        RegGetValueA(HKEY_LOCAL_MACHINE, Package("P").c_str(), "Path", RRF_RT_REG_SZ, nullptr, path, &size),
        0);
    EXPECT_STREQ(path, "C:\\Pkg");
    EXPECT_EQ(AppValue(Package("P"), "B"), 0);

    BOOL last = TRUE;
    EXPECT_EQ(UnregisterSharedPackage("P", "A", &last), 0u);
    EXPECT_FALSE(last);
    EXPECT_EQ(AppValue(Package("P"), "A"), -1);
    EXPECT_EQ(AppValue(Package("P"), "B"), 0);

    // Releasing an id that never registered succeeds and changes nothing.
    EXPECT_EQ(UnregisterSharedPackage("P", "Stranger", &last), 0u);
    EXPECT_FALSE(last);
    EXPECT_EQ(AppValue(Package("P"), "B"), 0);

    EXPECT_EQ(UnregisterSharedPackage("P", "B", &last), 0u);
    EXPECT_TRUE(last);
    EXPECT_FALSE(KeyExists(Package("P")));
    // The packages root goes as well once its last package is gone.
    EXPECT_FALSE(KeyExists(kPackages));
}

TEST_F(SharedEntries, ReleasingOnePackageKeepsTheOthers)
{
    ASSERT_EQ(RegisterSharedPackage("P", "C:\\P", "A"), 0u);
    ASSERT_EQ(RegisterSharedPackage("Q", "C:\\Q", "A"), 0u);
    BOOL last = FALSE;
    EXPECT_EQ(UnregisterSharedPackage("P", "A", &last), 0u);
    EXPECT_TRUE(last);
    EXPECT_FALSE(KeyExists(Package("P")));
    EXPECT_TRUE(KeyExists(Package("Q")));
}

TEST_F(SharedEntries, ExtraReferencesAreCountedDown)
{
    ASSERT_EQ(RegisterSharedPackage("P", "C:\\P", "A"), 0u);
    // A value of 2 set by hand is counted down rather than deleted: one release leaves 1, and only
    // the third release reports last.
    DWORD two = 2;
    SetValue(Package("P"), "A", REG_DWORD, &two, sizeof(two));
    BOOL last = TRUE;
    EXPECT_EQ(UnregisterSharedPackage("P", "A", &last), 0u);
    EXPECT_FALSE(last);
    EXPECT_EQ(AppValue(Package("P"), "A"), 1);
    EXPECT_EQ(UnregisterSharedPackage("P", "A", &last), 0u);
    EXPECT_EQ(UnregisterSharedPackage("P", "A", &last), 0u);
    EXPECT_TRUE(last);
}

TEST_F(SharedEntries, MissingEntryCountsAsReleasedAndOtherTypesHold)
{
    BOOL last = FALSE;
    // Releasing a package that has no entry succeeds and counts as the last release.
    EXPECT_EQ(UnregisterSharedPackage("Absent", "A", &last), 0u);
    EXPECT_TRUE(last);

    ASSERT_EQ(RegisterSharedPackage("P", "C:\\P", "B"), 0u);
    // A REG_SZ "0" (two bytes with its terminator) under A is not taken as a count; B still holds
    // P, so last stays FALSE and the key stays.
    SetValue(Package("P"), "A", REG_SZ, "0", 2);
    EXPECT_EQ(UnregisterSharedPackage("P", "A", &last), 0u);
    EXPECT_FALSE(last);
    EXPECT_TRUE(KeyExists(Package("P")));
}

TEST_F(SharedEntries, EmptyArgumentsAndOverlongNamesAreRefused)
{
    BOOL last = FALSE;
    std::string longId(300, 'x');
    // 87 is ERROR_INVALID_PARAMETER, returned for an empty or null argument and for a null
    // out-pointer.
    EXPECT_EQ(RegisterSharedPackage("", "C:\\P", "A"), 87u);
    EXPECT_EQ(RegisterSharedPackage("P", nullptr, "A"), 87u);
    EXPECT_EQ(RegisterSharedModule("C:\\m.exe", ""), 87u);
    EXPECT_EQ(UnregisterSharedPackage("P", "A", nullptr), 87u);
    EXPECT_EQ(UnregisterSharedModule(nullptr, "A", &last), 87u);
    // A 300-character id is refused with its own error instead of 87.
    EXPECT_EQ(RegisterSharedPackage(longId.c_str(), "C:\\P", "A"),
              static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // None of the refused calls created the packages root.
    EXPECT_FALSE(KeyExists(kPackages));
}

TEST_F(SharedEntries, ModuleKeyIsTheLowerCasedPathWithPercentSeparators)
{
    const char* module = "C:\\Program Files\\Common Files\\X\\Inst.exe";
    std::string name;
    ASSERT_TRUE(SharedModuleKeyName(module, name));
    // Every backslash becomes % and the letters are lower-cased, so "C:\Program
    // Files\...\Inst.exe" becomes "c:%program files%...%inst.exe".
    EXPECT_EQ(name, "c:%program files%common files%x%inst.exe");
    // A 600-character path is refused, and name keeps the value from the call before.
    EXPECT_FALSE(SharedModuleKeyName(std::string(600, 'a').c_str(), name));
    EXPECT_EQ(name, "c:%program files%common files%x%inst.exe") << "a refused path leaves the name alone";

    ASSERT_EQ(RegisterSharedModule(module, "A"), 0u);
    std::string key = std::string(kModules) + "\\" + name;
    CHKey entry;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, entry.Put()), 0);
    char stored[MAX_PATH] = {};
    DWORD size = sizeof(stored);
    DWORD type = 0;
    // The default value is REG_SZ and keeps the path exactly as given, including its case.
    EXPECT_EQ(RegQueryValueExA(entry.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size),
              0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(stored, module);
}

// The default value holds the path and is never a reference; the last release takes the installer's
// own settings and the empty vendor key with it.
TEST_F(SharedEntries, LastModuleReleaseRemovesTheInstallerKeys)
{
    const char* module = "C:\\Common\\Inst.exe";
    ASSERT_EQ(RegisterSharedModule(module, "A"), 0u);
    ASSERT_EQ(RegisterSharedModule(module, "B"), 0u);
    DWORD one = 1;
    // An installer settings key with data, which must survive while any module holder remains.
    SetValue("Software\\Varnex\\Installer\\Sub", "x", REG_DWORD, &one, sizeof(one));
    BOOL last = TRUE;
    EXPECT_EQ(UnregisterSharedModule(module, "A", &last), 0u);
    EXPECT_FALSE(last);
    EXPECT_TRUE(KeyExists("Software\\Varnex\\Installer"));
    EXPECT_EQ(UnregisterSharedModule(module, "B", &last), 0u);
    EXPECT_TRUE(last);
    // The last release takes the installer key and the then-empty vendor key with it.
    EXPECT_FALSE(KeyExists("Software\\Varnex"));
}

TEST_F(SharedEntries, ReleaseLeavesAVendorKeyThatStillHoldsOtherData)
{
    ASSERT_EQ(RegisterSharedModule("C:\\m.exe", "A"), 0u);
    ASSERT_EQ(RegisterSharedPackage("P", "C:\\P", "A"), 0u);
    BOOL last = FALSE;
    EXPECT_EQ(UnregisterSharedModule("C:\\m.exe", "A", &last), 0u);
    EXPECT_TRUE(last);
    // The modules root goes, but the vendor key stays because the package entry still holds data.
    EXPECT_FALSE(KeyExists(kModules));
    EXPECT_TRUE(KeyExists(Package("P")));
}

class SharedPkgSection : public SharedEntries
{
protected:
    ScriptObject& OpenShared(DWORD installType, const char* appId)
    {
        // Two packages, P1 and P2, in that order.
        return Open("[Shared_pkg]\r\nP1=C:\\P1\r\nP2=C:\\P2\r\n", installType, appId);
    }
    DWORD Walk(ScriptObject& inf, DWORD context)
    {
        // The context passed to each line is the install type, which picks register or release.
        return inf.Walk("Shared_pkg", &ScriptObject::_SharedPackInfo, context);
    }
};

TEST_F(SharedPkgSection, StillReferencedPackageStopsTheUninstallWalk)
{
    EXPECT_EQ(Walk(OpenShared(VN_INSTALL, "A"), VN_INSTALL), 0u);
    EXPECT_EQ(AppValue(Package("P1"), "A"), 0);
    EXPECT_EQ(AppValue(Package("P2"), "A"), 0);
    ASSERT_EQ(RegisterSharedPackage("P1", "C:\\P1", "B"), 0u);

    // P1 is still held by B, so the uninstall walk stops there with VN_SHARED_STILL_REFERENCED and
    // does not reach P2.
    EXPECT_EQ(Walk(OpenShared(VN_UNINSTALL, "A"), VN_UNINSTALL), VN_SHARED_STILL_REFERENCED);
    EXPECT_EQ(AppValue(Package("P1"), "B"), 0);
    EXPECT_EQ(AppValue(Package("P2"), "A"), 0) << "packages after the held one are left alone";

    // B releases P1, then meets P2, which A still holds.
    EXPECT_EQ(Walk(OpenShared(VN_UNINSTALL, "B"), VN_UNINSTALL), VN_SHARED_STILL_REFERENCED);
    EXPECT_FALSE(KeyExists(Package("P1")));
    // A is now the last holder of P2, so the walk completes and the packages root is removed.
    EXPECT_EQ(Walk(OpenShared(VN_UNINSTALL, "A"), VN_UNINSTALL), 0u);
    EXPECT_FALSE(KeyExists(kPackages));
}

// What a run registered anew is what a failed installation lets go of again.
TEST_F(SharedPkgSection, AnInstallNamesThePackagesItRegisteredAnew)
{
    // A already holds P1, so only P2 is new to A in this run.
    ASSERT_EQ(RegisterSharedPackage("P1", "C:\\P1", "A"), 0u);
    ASSERT_EQ(RegisterSharedPackage("P2", "C:\\P2", "B"), 0u);
    ScriptObject& inf = OpenShared(VN_INSTALL, "A");
    EXPECT_EQ(Walk(inf, VN_INSTALL), 0u);
    EXPECT_EQ(inf.NewSharedPackages(), std::vector<std::string>{"P2"});
    EXPECT_TRUE(HoldsSharedPackage("P2", "A"));
    EXPECT_FALSE(HoldsSharedPackage("P3", "A"));
}

TEST_F(SharedPkgSection, LineWithoutPathFailsWith87)
{
    ScriptObject& inf = Open("[Shared_pkg]\r\nP1=\r\n", VN_INSTALL, "A");
    // An empty path fails the line with 87 before anything is written.
    EXPECT_EQ(inf.Walk("Shared_pkg", &ScriptObject::_SharedPackInfo, VN_INSTALL), 87u);
    EXPECT_FALSE(KeyExists(kPackages));
}

} // namespace
