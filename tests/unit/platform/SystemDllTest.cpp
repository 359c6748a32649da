#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/SystemDll.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A fixture built beside the tests, as the Wine machine sees the build tree.
std::wstring FixturePath(const wchar_t* name)
{
    const char* folder = std::getenv("VN_FIXTURES");
    return folder ? L"Z:" + Widen(folder) + L"/" + name : std::wstring();
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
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
    ASSERT_TRUE(CopyFileW(FixturePath(L"sample10.dll").c_str(), outside.c_str(), FALSE));

    const wchar_t* names[] = {L"..\\vn_outside.dll", L"../vn_outside.dll", outside.c_str(), L"..", L"",
                              L"setupapi.dll:stream"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(testing::Message() << L"name " << name);
        SetLastError(ERROR_SUCCESS);
        CModule module(LoadSystemDll(name, 0));
        EXPECT_FALSE(module);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(CModule(LoadSystemDll(nullptr, 0)));
    EXPECT_FALSE(CModule(LoadSystemDll(L"vn_not_a_system.dll", 0)));
    DeleteFileW(outside.c_str());
}

// Process-wide and lasting: everything loaded after this test by plain name comes from the system folder.
TEST(RestrictDllSearchPath, LimitsPlainNamesToTheSystemFolder)
{
    std::wstring fixture = FixturePath(L"sample10.dll");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(fixture.substr(0, fixture.rfind(L'/')).c_str()));
    EXPECT_TRUE(CModule(LoadLibraryW(L"sample10.dll"))) << "the current folder is searched by default";

    EXPECT_TRUE(RestrictDllSearchPath());
    EXPECT_FALSE(CModule(LoadLibraryW(L"sample10.dll")));
    EXPECT_TRUE(CModule(LoadLibraryW(L"setupapi.dll")));
    SetCurrentDirectoryW(previous);
}

} // namespace
