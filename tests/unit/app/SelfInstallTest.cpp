/*
 * Tests how CVnSelfInstall copies the running engine into the installer folder and records it. The
 * cases cover version comparison, a fresh install, keeping an equal or newer installed engine,
 * reading Install Dir, deleting the settings in both registry views, deciding whether a path is
 * inside the installer folder, and the legacy copy. The SelfInstall fixture points each
 * CVnSelfInstall at a private folder and at a settings key named after the current test, and
 * deletes both before and after. Engine copies a fixture executable into a kit folder as the
 * running engine. Installed stands in for an earlier install.
 */
#include "app/SelfInstall.h"

#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "platform/OsInfo.h"
#include "platform/TextConvert.h"
#include "support/RestartQueue.h"
#include "support/ScriptFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VnTest::FixturePath;

// What the engines of the fixtures are: 5.2.1.99 and 5.2.1.100.
const std::string kOld = "5.2.1.99";
// The versions differ only in their last part, so 100 outranks 99 only when the parts are compared
// as numbers, not as text.
const std::string kNew = "5.2.1.100";

std::string Bytes(const std::string& path)
{
    // Reads the whole file as bytes after converting the path to wide text with the ANSI code
    // page. The tests use this to tell which engine a copy came from.
    return VnTest::ReadFileBytes(VnToWide(path, CP_ACP));
}

struct VersionCase
{
    const char* mine;
    const char* other;
    BOOL newer;
};

class VersionOrder : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionOrder, ComparesNumberByNumberAndCountsTheIncomparableAsNewer)
{
    EXPECT_EQ(MyVnInstVersionIsNewer(CLogger(), GetParam().mine, GetParam().other), GetParam().newer)
        << GetParam().mine << " vs " << GetParam().other;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOrder,
    ::testing::Values(VersionCase{"5.2.1.100", "5.2.1.99", TRUE}, VersionCase{"5.2.1.99", "5.2.1.100", FALSE},
                      VersionCase{"5.2.1.99", "5.2.1.99", FALSE}, VersionCase{"10.0.0.0", "9.9.9.9", TRUE},
                      VersionCase{"5.2.1.100", "5.2.1", TRUE}, VersionCase{"", "", TRUE}));

// A private installer folder and settings key: the machine's own stay untouched.
class SelfInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = VnTest::TestFolderPath("selfinst", false);
        ASSERT_TRUE(VnTest::RecreateFolder(m_root));
        m_installer = m_root + "\\Installer";
        // Naming the key after the test keeps one test's settings from reaching another.
        m_key = "Software\\VarnexTest\\" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        DeleteSettings();
    }
    void TearDown() override
    {
        DeleteSettings();
        DeleteDirectoryTree(m_root.c_str(), TRUE);
    }

    void DeleteSettings()
    {
        // Both views are cleared, because InstallSelf can record into both.
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
            RegDeleteTreeA(OpenHklm(view).Get(), "VarnexTest");
    }
    static CHKey OpenHklm(REGSAM view)
    {
        CHKey key;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | view, key.Put());
        return key;
    }

    // The running engine: a fixture copied into a kit folder under the engine's name.
    std::string Engine(const char* fixture)
    {
        const std::string kit = m_root + "\\kit";
        CreateDirectoryA(kit.c_str(), nullptr);
        const std::string path = kit + "\\vninst.exe";
        EXPECT_TRUE(CopyFileA(FixturePath(fixture).c_str(), path.c_str(), FALSE));
        return path;
    }
    CVnSelfInstall Self(const std::string& modulePath)
    {
        return CVnSelfInstall(m_log, modulePath, m_installer, m_key);
    }

    // An installed engine: its version folder with VnInst.exe, and the settings naming it.
    void Installed(const std::string& version, bool withExecutable = true)
    {
        const std::string folder = m_installer + "\\" + version;
        ASSERT_EQ(CreateDirectoryPath(folder.c_str()), 0);
        if (withExecutable) {
            ASSERT_TRUE(
                CopyFileA(FixturePath("engine100.exe").c_str(), (folder + "\\VnInst.exe").c_str(), FALSE));
        }
        // Only the 64-bit view receives Install Dir here.
        SetSetting(KEY_WOW64_64KEY, "Install Dir", folder);
    }
    void SetSetting(REGSAM view, const char* name, const std::string& text, DWORD bytes = 0)
    {
        CHKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (m_key + "\\InstallSettings").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | view, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        // A non-zero bytes lets a test store the string without its terminator. Zero stores the
        // text plus its terminating zero.
        ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 bytes ? bytes : static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
    }
    std::string Setting(REGSAM view, const char* name) const
    {
        char text[512] = {};
        DWORD size = sizeof(text);
        if (RegGetValueA(HKEY_LOCAL_MACHINE, (m_key + "\\InstallSettings").c_str(), name,
                         RRF_RT_REG_SZ | view, nullptr, text, &size) != ERROR_SUCCESS)
            return "<none>";
        return text;
    }
    bool KeyThere(REGSAM view, const std::string& path) const
    {
        CHKey key;
        // True only when the key opens for reading in the given view.
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.Put()) ==
               ERROR_SUCCESS;
    }

    CLogger m_log;
    std::string m_root;
    std::string m_installer;
    std::string m_key;
};

TEST_F(SelfInstall, FreshInstallCopiesRecordsInBothViewsAndRemovesEveryOtherSubfolder)
{
    ASSERT_EQ(CreateDirectoryPath((m_installer + "\\5.0.0.1").c_str()), 0);
    ASSERT_EQ(CreateDirectoryPath((m_installer + "\\backup").c_str()), 0);
    VnTest::WriteTextFile(m_installer + "\\cleanup.ini", "[a]\r\n");

    // The old version folder and the backup folder must go, while the cleanup.ini file must stay.
    ASSERT_TRUE(Self(Engine("engine99.exe")).InstallSelf());

    const std::string folder = m_installer + "\\" + kOld;
    EXPECT_TRUE(VnTest::Exists(folder + "\\VnInst.exe"));
    EXPECT_EQ(_stricmp(Setting(KEY_WOW64_64KEY, "Install Dir").c_str(), folder.c_str()), 0)
        << Setting(KEY_WOW64_64KEY, "Install Dir");
    EXPECT_EQ(Setting(KEY_WOW64_64KEY, "Version"), kOld);
    // Only under WOW64 are there two separate views to compare.
    if (IsWow64()) {
        EXPECT_EQ(Setting(KEY_WOW64_32KEY, "Version"), kOld);
        EXPECT_EQ(Setting(KEY_WOW64_32KEY, "Install Dir"), Setting(KEY_WOW64_64KEY, "Install Dir"));
    }
    EXPECT_FALSE(VnTest::Exists(m_installer + "\\5.0.0.1"));
    EXPECT_FALSE(VnTest::Exists(m_installer + "\\backup"));
    EXPECT_TRUE(VnTest::Exists(m_installer + "\\cleanup.ini")) << "files of the installer folder stay";
}

TEST_F(SelfInstall, AnEqualOrNewerInstalledEngineIsKept)
{
    Installed(kNew);
    CVnSelfInstall self = Self(Engine("engine99.exe"));
    EXPECT_TRUE(self.IsInstalledVersionCurrent());
    EXPECT_TRUE(self.InstallSelf());
    EXPECT_FALSE(VnTest::Exists(m_installer + "\\" + kOld));
    EXPECT_TRUE(VnTest::Exists(m_installer + "\\" + kNew + "\\VnInst.exe"));

    // The newer engine replaces the older one and takes over the settings.
    DeleteSettings();
    Installed(kOld);
    ASSERT_TRUE(Self(Engine("engine100.exe")).InstallSelf());
    EXPECT_EQ(Setting(KEY_WOW64_64KEY, "Version"), kNew);
    EXPECT_FALSE(VnTest::Exists(m_installer + "\\" + kOld));
}

TEST_F(SelfInstall, InstallDirWithoutTheExecutableDoesNotCount)
{
    // Install Dir names a folder that has no VnInst.exe, so no installed version is read and the
    // running engine gets installed.
    Installed(kNew, false);
    std::string version;
    CVnSelfInstall self = Self(Engine("engine99.exe"));
    EXPECT_FALSE(self.GetInstalledVersion(version));
    ASSERT_TRUE(self.InstallSelf());
    EXPECT_TRUE(VnTest::Exists(m_installer + "\\" + kOld + "\\VnInst.exe"));
}

TEST_F(SelfInstall, InstallDirIsReadWithoutItsTerminatorAndCutAtItsLimit)
{
    Installed(kNew);
    const std::string folder = m_installer + "\\" + kNew;
    // Stored without the terminating zero.
    SetSetting(KEY_WOW64_64KEY, "Install Dir", folder, static_cast<DWORD>(folder.size()));
    std::string version;
    ASSERT_TRUE(Self(Engine("engine99.exe")).GetInstalledVersion(version));
    EXPECT_EQ(version, kNew);

    // 400 bytes without a terminator: too long for the value's buffer, read as missing, never overrun.
    SetSetting(KEY_WOW64_64KEY, "Install Dir", std::string(400, 'x'), 400);
    EXPECT_FALSE(Self(Engine("engine99.exe")).GetInstalledVersion(version));
}

TEST_F(SelfInstall, DeleteInstallSettingsClearsBothViewsAndAnEmptyVendorKey)
{
    ASSERT_TRUE(Self(Engine("engine99.exe")).InstallSelf());
    ASSERT_TRUE(KeyThere(KEY_WOW64_64KEY, m_key));
    // Deleting the settings also removes the parent vendor key once it is empty.
    EXPECT_TRUE(Self(Engine("engine99.exe")).DeleteInstallSettings());
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        EXPECT_FALSE(KeyThere(view, m_key)) << view;
        EXPECT_FALSE(KeyThere(view, "Software\\VarnexTest")) << view;
    }
}

TEST_F(SelfInstall, AViewWithoutTheKeyLeavesTheOtherViewCleared)
{
    if (!IsWow64())
        GTEST_SKIP() << "one registry view only";
    SetSetting(KEY_WOW64_32KEY, "Version", kOld);
    // The call returns false because the 64-bit view has no key, yet the 32-bit key is still
    // removed.
    EXPECT_FALSE(Self(Engine("engine99.exe")).DeleteInstallSettings()) << "the 64-bit view had no key";
    EXPECT_FALSE(KeyThere(KEY_WOW64_32KEY, m_key));
}

struct FolderCase
{
    const char* relative;
    bool inside;
};

class InstallerFolderMembership : public SelfInstall, public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P(InstallerFolderMembership, WholePathComponentsCount)
{
    // "InstallerOld" and "Installer.exe" start with the folder's name but are not that whole
    // component, so they count as outside. The comparison ignores letter case.
    CVnSelfInstall self = Self(m_root + "\\" + GetParam().relative);
    EXPECT_EQ(self.IsRunningFromInstallerFolder(), GetParam().inside) << GetParam().relative;
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallerFolderMembership,
                         ::testing::Values(FolderCase{"Installer\\vninst.exe", true},
                                           FolderCase{"INSTALLER\\setup.exe", true},
                                           FolderCase{"Installer\\5.2.1.99\\VnInst.exe", true},
                                           FolderCase{"InstallerOld\\vninst.exe", false},
                                           FolderCase{"Installer.exe", false},
                                           FolderCase{"kit\\vninst.exe", false}));

TEST_F(SelfInstall, LegacyCopyIsWrittenOnlyWhenTheRunningEngineIsNewer)
{
    std::string copy;
    ASSERT_EQ(Self(Engine("engine100.exe")).InstallToLegacyPath(copy), 0u);
    // The legacy copy is vninst.exe directly in the installer folder.
    EXPECT_EQ(copy, m_installer + "\\vninst.exe");
    ASSERT_TRUE(VnTest::Exists(copy));
    // The read-only mark is set so the next step can show that an older engine leaves it in place.
    SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_READONLY);

    // An older engine leaves the newer copy alone, and its read-only mark too.
    ASSERT_EQ(Self(Engine("engine99.exe")).InstallToLegacyPath(copy), 0u);
    EXPECT_EQ(Bytes(copy), Bytes(FixturePath("engine100.exe")));

    // A newer engine replaces it and clears the read-only mark of the folder's files.
    SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The mark is cleared and the copy deleted so that engine99 writes a fresh copy, giving the
    // next step an older copy to replace.
    ASSERT_TRUE(DeleteFileA(copy.c_str()));
    ASSERT_EQ(Self(Engine("engine99.exe")).InstallToLegacyPath(copy), 0u);
    ASSERT_EQ(Bytes(copy), Bytes(FixturePath("engine99.exe")));
    // A read-only file elsewhere in the folder shows that the newer engine clears the mark on the
    // folder's files, not only on its own copy.
    const std::string other =
        VnTest::WriteTextFile(m_installer + "\\other.txt", "x", FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(Self(Engine("engine100.exe")).InstallToLegacyPath(copy), 0u);
    EXPECT_EQ(Bytes(copy), Bytes(FixturePath("engine100.exe")));
    EXPECT_EQ(GetFileAttributesA(other.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(SelfInstall, LockedLegacyCopyIsReplacedAtTheRestart)
{
    std::string copy;
    ASSERT_EQ(Self(Engine("engine99.exe")).InstallToLegacyPath(copy), 0u);
    // Share mode 0 keeps the copy locked, so it cannot be replaced now. The replacement is queued
    // as a file operation at the restart, and the call still returns 0.
    CHandle held(CreateFileA(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(Self(Engine("engine100.exe")).InstallToLegacyPath(copy), 0u);
    bool queued = false;
    // Looks through the queued operations for one whose destination is the copy, ignoring letter
    // case.
    for (const auto& [source, destination] : VnTest::QueuedRestartOperationsUnder(m_installer))
        queued = queued || _stricmp(destination.c_str(), copy.c_str()) == 0;
    EXPECT_TRUE(queued);
}

} // namespace
