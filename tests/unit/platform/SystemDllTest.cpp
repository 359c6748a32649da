/*
 * Tests the DLL-loading helpers on the machine the suite runs on. LoadSystemDll accepts only a
 * bare name and loads it from the system folder. LoadDllByFullPath accepts only a full path and
 * resolves that DLL's imports from its own folder and the system folder, never the current one.
 * Further tests cover which search flags are chosen, where regsvr32 is found, and how
 * RestrictDllSearchPath narrows plain-name loads. Fixture DLLs come from the folder named by
 * VN_FIXTURES. The restriction test changes the whole process and stays in force, so it comes
 * last.
 */
#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/SystemDll.h"
#include "platform/SystemPrograms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring Widen(const std::string& text)
{
    // Each byte becomes one wide character, which is exact only for ASCII text such as these
    // paths.
    return std::wstring(text.begin(), text.end());
}

// A fixture built beside the tests, as the Wine machine sees the build tree.
std::wstring FixturePath(const wchar_t* name)
{
    const char* folder = std::getenv("VN_FIXTURES");
    // The fixture folder is a Unix path, reached through the Z: drive with its forward slashes
    // kept. When VN_FIXTURES is unset the result is empty, and the copies that use it fail their
    // assertions.
    return folder ? L"Z:" + Widen(folder) + L"/" + name : std::wstring();
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    // The result is not checked; if the call fails the buffer stays zeroed and an empty string
    // comes back.
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

TEST(LoadSystemDll, LoadsFromTheSystemFolder)
{
    CModule setupApi(LoadSystemDll(L"setupapi.dll", 0));
    ASSERT_TRUE(setupApi);
    // Paths are compared ignoring case, since the loader and GetSystemDirectoryW may spell the
    // folder differently.
    EXPECT_EQ(
        _wcsicmp(ModulePath(setupApi.Get()).c_str(), VnPath::Join(SystemFolder(), L"setupapi.dll").c_str()),
        0);
}

TEST(LoadSystemDll, DropsAlteredSearchPathFromTheFlags)
{
    // The system refuses LOAD_WITH_ALTERED_SEARCH_PATH together with a LOAD_LIBRARY_SEARCH flag.
    CModule setupApi(
        LoadSystemDll(L"setupapi.dll", LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_SYSTEM32));
    EXPECT_TRUE(setupApi);
}

TEST(LoadSystemDll, LoadsNothingFromElsewhere)
{
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    std::wstring outside = VnPath::Join(windows, L"vn_outside.dll");
    // The fixture goes into the Windows folder, the parent of the system folder. From there the
    // relative names below would reach it if they were ever followed.
    ASSERT_TRUE(CopyFileW(FixturePath(L"sample10.dll").c_str(), outside.c_str(), FALSE));

    // The names cover a relative escape with each separator kind, a full path, "..", an empty name
    // and an alternate stream. Each must be refused with ERROR_INVALID_PARAMETER.
    const wchar_t* names[] = {L"..\\vn_outside.dll", L"../vn_outside.dll", outside.c_str(), L"..", L"",
                              L"setupapi.dll:stream"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(testing::Message() << L"name " << name);
        // The error is cleared first, so the check shows that this call itself set
        // ERROR_INVALID_PARAMETER.
        SetLastError(ERROR_SUCCESS);
        CModule module(LoadSystemDll(name, 0));
        EXPECT_FALSE(module);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Null and unknown names must fail too, but no particular error code is required for them.
    EXPECT_FALSE(CModule(LoadSystemDll(nullptr, 0)));
    EXPECT_FALSE(CModule(LoadSystemDll(L"vn_not_a_system.dll", 0)));
    DeleteFileW(outside.c_str());
}

TEST(DllSearchFlags, OwnFolderAndSystemFolderWhereTheSystemKnowsTheFlags)
{
    // With the flags available, the search covers the DLL's own folder and system32. Without them,
    // LOAD_WITH_ALTERED_SEARCH_PATH also starts from the DLL's folder.
    EXPECT_EQ(DllSearchFlags(true),
              static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    EXPECT_EQ(DllSearchFlags(false), static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
    // Whether the flags exist is tied to kernel32 exporting AddDllDirectory.
    EXPECT_EQ(SystemHasDllSearchFlags(),
              GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr);
}

// depuser.dll imports vndep.dll by name: found beside it, never in the current folder.
TEST(LoadDllByFullPath, ImportsComeFromTheDllsFolderAndTheSystemFolderOnly)
{
    if (!SystemHasDllSearchFlags())
        GTEST_SKIP() << "a system without LOAD_LIBRARY_SEARCH_* searches the current folder too";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring own = VnPath::Join(temp, L"vndlls_own");
    const std::wstring current = VnPath::Join(temp, L"vndlls_current");
    CreateDirectoryW(own.c_str(), nullptr);
    CreateDirectoryW(current.c_str(), nullptr);
    const std::wstring user = VnPath::Join(own, L"depuser.dll");
    const std::wstring besideUser = VnPath::Join(own, L"vndep.dll");
    ASSERT_TRUE(CopyFileW(FixturePath(L"depuser.dll").c_str(), user.c_str(), FALSE));
    // At first the dependency exists only in the current folder, not beside depuser.dll.
    ASSERT_TRUE(
        CopyFileW(FixturePath(L"vndep.dll").c_str(), VnPath::Join(current, L"vndep.dll").c_str(), FALSE));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The current folder is switched to the one holding vndep.dll, so any search that includes it
    // would find the DLL there.
    SetCurrentDirectoryW(current.c_str());

    // The load must fail because its import cannot be resolved from the allowed folders.
    EXPECT_FALSE(CModule(LoadDllByFullPath(user.c_str()))) << "the copy in the current folder is not used";
    ASSERT_TRUE(CopyFileW(FixturePath(L"vndep.dll").c_str(), besideUser.c_str(), FALSE));
    {
        CModule loaded(LoadDllByFullPath(user.c_str()));
        EXPECT_TRUE(loaded);
        // Once a copy sits beside the user DLL, the loaded vndep.dll must be that copy.
        EXPECT_EQ(_wcsicmp(ModulePath(GetModuleHandleW(L"vndep.dll")).c_str(), besideUser.c_str()), 0);
    }
    // Bare, folder-relative, root-relative and drive-relative forms are all refused, because none
    // is a full path.
    for (const wchar_t* notFull :
         {L"depuser.dll", L"vndlls_own\\depuser.dll", L"\\depuser.dll", L"C:depuser.dll"}) {
        SCOPED_TRACE(testing::Message() << notFull);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CModule(LoadDllByFullPath(notFull)));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    SetCurrentDirectoryW(previous);
    for (const std::wstring& file : {user, besideUser, VnPath::Join(current, L"vndep.dll")})
        DeleteFileW(file.c_str());
    RemoveDirectoryW(own.c_str());
    RemoveDirectoryW(current.c_str());
}

TEST(Regsvr32Path, TheSystemFoldersOwnOrTheNativeOne)
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::string path;
    // The false flag picks the system folder. The true flag picks Sysnative, through which a
    // 32-bit process on 64-bit Windows reaches the native system folder.
    ASSERT_TRUE(VnRegsvr32Path(false, path));
    std::wstring system = SystemFolder();
    EXPECT_EQ(path, std::string(system.begin(), system.end()) + "\\regsvr32.exe");
    ASSERT_TRUE(VnRegsvr32Path(true, path));
    const std::wstring native = VnPath::Join(windows, L"Sysnative\\regsvr32.exe");
    EXPECT_EQ(path, std::string(native.begin(), native.end()));
}

// Process-wide and lasting: everything loaded after this test by plain name comes from the system folder.
TEST(RestrictDllSearchPath, LimitsPlainNamesToTheSystemFolder)
{
    std::wstring fixture = FixturePath(L"sample10.dll");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The current folder becomes the fixture's folder, meaning everything before the last '/'.
    ASSERT_TRUE(SetCurrentDirectoryW(fixture.substr(0, fixture.rfind(L'/')).c_str()));
    EXPECT_TRUE(CModule(LoadLibraryW(L"sample10.dll"))) << "the current folder is searched by default";

    // From here on, LoadLibraryW with a plain name no longer finds the fixture in the current
    // folder but still finds system DLLs.
    EXPECT_TRUE(RestrictDllSearchPath());
    EXPECT_FALSE(CModule(LoadLibraryW(L"sample10.dll")));
    EXPECT_TRUE(CModule(LoadLibraryW(L"setupapi.dll")));
    SetCurrentDirectoryW(previous);
}

} // namespace
