/*
 * Tests how the engine derives the machine's own folder variables, applies them to this process,
 * and trims PATH to folders only administrators may add to. VnMachineFolderVariables is fed a
 * VnMachineFolderSource built by Wow64Machine and altered per case. It must either return the
 * wow64 map with that case's changes, or return ERROR_BAD_ENVIRONMENT naming one refused variable
 * and return no variables at all. The fixture saves each variable it overwrites in SetUp and puts
 * it back in TearDown, so the process environment is the same after every test. The PATH test
 * checks VnAdminOnlyPath's filtered string and reasons, then VnUseAdminOnlyPath's rewrite of the
 * real PATH.
 */
#include "platform/MachineEnvironment.h"
#include "platform/FilePrimitives.h"
#include "platform/OsInfo.h"
#include "platform/WellKnownFolders.h"
#include "support/TempFolder.h"
#include "support/UserWritableFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace {

// A 64-bit machine with its system on D:, texts stored as Windows stores them.
VnMachineFolderSource Wow64Machine()
{
    VnMachineFolderSource source;
    source.systemRoot = L"D:\\WINDOWS";
    source.is64BitWindows = true;
    source.programFiles = L"D:\\Program Files (x86)";
    source.commonFiles = L"D:\\Program Files (x86)\\Common Files";
    source.nativeProgramFiles = L"D:\\Program Files";
    source.nativeCommonFiles = L"D:\\Program Files\\Common Files";
    source.programFilesX86 = L"D:\\Program Files (x86)";
    source.commonFilesX86 = L"D:\\Program Files (x86)\\Common Files";
    // Left unexpanded on purpose: the wow64 map expects D:\ProgramData, so %SystemDrive% must
    // resolve to the drive of systemRoot, here D:.
    source.programData = L"%SystemDrive%\\ProgramData";
    source.profilesDirectory = L"%SystemDrive%\\Users";
    return source;
}

// Puts the result in a std::map so the comparison ignores order. A name that comes back twice
// fails the test, because emplace then returns false in second and keeps the first value.
std::map<std::wstring, std::wstring> AsMap(const std::vector<VnMachineVariable>& variables)
{
    std::map<std::wstring, std::wstring> map;
    for (const VnMachineVariable& variable : variables)
        EXPECT_TRUE(map.emplace(variable.name, variable.value).second) << "twice: " << variable.name.c_str();
    return map;
}

TEST(MachineFolderVariables, FormsEachFromTheSystemAndRefusesWhatNeedsTheEnvironment)
{
    using Map = std::map<std::wstring, std::wstring>;
    // The full answer for an unchanged Wow64Machine. SystemDrive is D:, the drive of systemRoot.
    // ProgramData and ALLUSERSPROFILE both come from programData. There is no TEMP or TMP, since
    // runAsSystem is left false.
    const Map wow64 = {
        {L"SystemRoot", L"D:\\WINDOWS"},
        {L"windir", L"D:\\WINDOWS"},
        {L"SystemDrive", L"D:"},
        {L"ProgramFiles", L"D:\\Program Files (x86)"},
        {L"CommonProgramFiles", L"D:\\Program Files (x86)\\Common Files"},
        {L"ProgramFiles(x86)", L"D:\\Program Files (x86)"},
        {L"CommonProgramFiles(x86)", L"D:\\Program Files (x86)\\Common Files"},
        {L"ProgramW6432", L"D:\\Program Files"},
        {L"CommonProgramW6432", L"D:\\Program Files\\Common Files"},
        {L"ProgramData", L"D:\\ProgramData"},
        {L"ALLUSERSPROFILE", L"D:\\ProgramData"},
    };
    // Each case alters a fresh Wow64Machine and then expects either a set of changed entries or
    // one refused variable, never both.
    struct Case
    {
        const char* name;
        std::function<void(VnMachineFolderSource&)> change;
        // Entries that differ from wow64; an empty value is a variable removed.
        Map changed;
        // Holds the exact name that VnMachineFolderVariables must report in failed. With it, the
        // changed map is not consulted.
        const wchar_t* failed; // the refused variable, or null
    };
    // The case-insensitive case shows that expansion does not normalise the path:
    // %SYSTEMROOT%\..\%windir% becomes D:\WINDOWS\..\D:\WINDOWS, with both names matched and the
    // .. kept as written.
    const Case cases[] = {
        {"a 64-bit system", [](VnMachineFolderSource&) {}, {}, nullptr},
        {"a 32-bit system has no x86 or W6432 variants",
         [](VnMachineFolderSource& s) {
             s.is64BitWindows = false;
             s.programFiles = s.nativeProgramFiles = L"D:\\Program Files";
             s.commonFiles = s.nativeCommonFiles = L"D:\\Program Files\\Common Files";
             s.programFilesX86 = s.commonFilesX86 = L"";
         },
         {{L"ProgramFiles", L"D:\\Program Files"},
          {L"CommonProgramFiles", L"D:\\Program Files\\Common Files"},
          {L"ProgramFiles(x86)", L""},
          {L"CommonProgramFiles(x86)", L""},
          {L"ProgramW6432", L""},
          {L"CommonProgramW6432", L""}},
         nullptr},
        {"before Vista: no ProgramData, all users under the profiles folder",
         [](VnMachineFolderSource& s) {
             s.programData = L"";
             // ALLUSERSPROFILE is then the expanded profiles folder joined to allUsersProfile:
             // %SystemDrive% becomes D:, giving D:\Documents and Settings plus \All Users.
             s.profilesDirectory = L"%SystemDrive%\\Documents and Settings";
             s.allUsersProfile = L"All Users";
         },
         {{L"ProgramData", L""}, {L"ALLUSERSPROFILE", L"D:\\Documents and Settings\\All Users"}},
         nullptr},
        {"references to the system's folder, in any case",
         [](VnMachineFolderSource& s) { s.commonFiles = L"%SYSTEMROOT%\\..\\%windir%"; },
         {{L"CommonProgramFiles", L"D:\\WINDOWS\\..\\D:\\WINDOWS"}},
         nullptr},
        {"a run as SYSTEM gets the system's temporary folder",
         [](VnMachineFolderSource& s) { s.runAsSystem = true; },
         {{L"TEMP", L"D:\\WINDOWS\\Temp"}, {L"TMP", L"D:\\WINDOWS\\Temp"}},
         nullptr},
        {"another variable would come from the user",
         [](VnMachineFolderSource& s) { s.programFiles = L"%USERPROFILE%\\Programs"; },
         {},
         L"ProgramFiles"},
        {"an optional text that names another variable",
         [](VnMachineFolderSource& s) { s.programData = L"%ProgramData%"; },
         {},
         L"ProgramData"},
        {"a relative folder",
         [](VnMachineFolderSource& s) { s.commonFiles = L"Common Files"; },
         {},
         L"CommonProgramFiles"},
        {"a missing folder", [](VnMachineFolderSource& s) { s.programFiles = L""; }, {}, L"ProgramFiles"},
        {"a 64-bit system without its x86 folder",
         [](VnMachineFolderSource& s) { s.programFilesX86 = L""; },
         {},
         L"ProgramFiles(x86)"},
        {"no all-users folder at all",
         [](VnMachineFolderSource& s) { s.programData = L""; },
         {},
         L"ALLUSERSPROFILE"},
        {"no Windows folder", [](VnMachineFolderSource& s) { s.systemRoot = L""; }, {}, L"SystemRoot"},
        {"a Windows folder on a share",
         [](VnMachineFolderSource& s) { s.systemRoot = L"\\\\server\\win"; },
         {},
         L"SystemRoot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the same machine, so no change from an earlier case carries
        // over.
        VnMachineFolderSource source = Wow64Machine();
        c.change(source);
        std::vector<VnMachineVariable> variables;
        std::wstring failed;
        const DWORD result = VnMachineFolderVariables(source, variables, failed);
        if (c.failed) {
            EXPECT_EQ(result, static_cast<DWORD>(ERROR_BAD_ENVIRONMENT));
            EXPECT_EQ(failed, c.failed);
            // A refusal leaves variables empty: nothing formed before the refused name is
            // returned.
            EXPECT_TRUE(variables.empty());
            continue;
        }
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
        // Starts from the unchanged answer and overwrites only the names the case lists. An empty
        // value stays in the map as a name with no value.
        Map expected = wow64;
        for (const auto& [name, value] : c.changed)
            expected[name] = value;
        EXPECT_EQ(AsMap(variables), expected);
    }
}

// Reads one variable into a fixed buffer of 1024 characters. A return of 0 means the variable was
// not found or could not be read. A return of 1024 or more is the size the value would need, so a
// value that long is treated as absent rather than cut short.
std::optional<std::wstring> Variable(const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    if (length == 0 || length >= 1024)
        return std::nullopt;
    return std::wstring(buffer, length);
}

// Wine sets these from its registry when the process starts, whatever its parent passed (Windows passes
// the user's): the block this process inherited is stood in for by setting it here first.
class UseMachineFolderVariablesTest : public testing::Test
{
protected:
    // Every name the test overwrites with the user's folder, and every name
    // VnUseMachineFolderVariables is expected to reset. SetUp saves each one first.
    static constexpr const wchar_t* kNames[] = {
        L"ProgramFiles",
        L"CommonProgramFiles",
        L"ProgramFiles(x86)",
        L"CommonProgramFiles(x86)",
        L"ProgramW6432",
        L"CommonProgramW6432",
        L"ProgramData",
        L"ALLUSERSPROFILE",
        L"SystemRoot",
        L"windir",
        L"SystemDrive",
        L"TEMP",
        L"TMP",
    };
    void SetUp() override
    {
        // An unset variable is saved as nullopt, so TearDown can tell "absent" from "set".
        for (const wchar_t* name : kNames)
            m_saved[name] = Variable(name);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
            SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }

    std::map<std::wstring, std::optional<std::wstring>> m_saved;
};

TEST_F(UseMachineFolderVariablesTest, TheUsersFoldersGiveWayToTheMachines)
{
    const std::string user = VnTest::TestFolderPath("machineenv", false);
    ASSERT_TRUE(VnTest::RecreateFolder(user));
    const std::wstring userFolder(user.begin(), user.end());
    // Every machine variable first points at a folder the user owns, so each check below shows
    // that the machine's value replaced it.
    for (const wchar_t* name : kNames)
        ASSERT_TRUE(SetEnvironmentVariableW(name, userFolder.c_str()));

    std::wstring failed;
    ASSERT_EQ(VnUseMachineFolderVariables(failed), static_cast<DWORD>(ERROR_SUCCESS)) << failed.c_str();

    const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // ProgramFiles must equal the registry's ProgramFilesDir as seen through the 32-bit view
    // (KEY_WOW64_32KEY), the value this process's own programs would see.
    EXPECT_EQ(Variable(L"ProgramFiles"),
              ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersion, L"ProgramFilesDir", KEY_WOW64_32KEY));
    EXPECT_EQ(Variable(L"CommonProgramFiles"),
              ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersion, L"CommonFilesDir", KEY_WOW64_32KEY));
    if (IsWow64()) {
        EXPECT_EQ(Variable(L"ProgramFiles"), L"C:\\Program Files (x86)");
        EXPECT_EQ(Variable(L"ProgramW6432"), L"C:\\Program Files");
        EXPECT_EQ(Variable(L"CommonProgramW6432"), L"C:\\Program Files\\Common Files");
        EXPECT_EQ(Variable(L"ProgramFiles(x86)"), L"C:\\Program Files (x86)");
        EXPECT_EQ(Variable(L"CommonProgramFiles(x86)"), L"C:\\Program Files (x86)\\Common Files");
    } else {
        // Without WOW64 there is no separate native folder, so ProgramW6432 must end up unset
        // rather than left at the user's value.
        EXPECT_EQ(Variable(L"ProgramW6432"), std::nullopt);
    }
    EXPECT_EQ(Variable(L"ProgramData"), L"C:\\ProgramData");
    EXPECT_EQ(Variable(L"ALLUSERSPROFILE"), L"C:\\ProgramData");
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    // SystemRoot and windir must match GetSystemWindowsDirectoryW, the system's own folder, not
    // any per-session Windows folder.
    EXPECT_EQ(Variable(L"SystemRoot"), windows);
    EXPECT_EQ(Variable(L"windir"), windows);
    EXPECT_EQ(Variable(L"SystemDrive"), L"C:");
    // This process is an administrator, not SYSTEM: its temporary folder stays its own. Only a run as
    // SYSTEM on Windows (a service, a deployment tool) shows TEMP set to the system's.
    EXPECT_EQ(Variable(L"TEMP"), userFolder);
    // The folder was only needed as a value to overwrite. RemoveDirectoryA succeeds only because
    // nothing was created inside it.
    RemoveDirectoryA(user.c_str());
}

// A library a started program misses beside itself and in the system folder is searched for on PATH:
// only folders nobody but administrators may add to stay there. Wine reports no write for others, so a
// folder users may write is played through the judge's seam.
TEST(AdminOnlyPath, KeepsOnlyExistingFoldersNobodyElseMayAddTo)
{
    const std::string root = VnTest::TestFolderPath("adminpath", false);
    ASSERT_TRUE(VnTest::RecreateFolder(root));
    const std::string closed = root + "\\closed", open = root + "\\open";
    ASSERT_TRUE(CreateDirectoryA(closed.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(open.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((open + "\\sub").c_str(), nullptr));
    // Marks open as writable by users for as long as writable exists, so open and its sub folder
    // must be dropped.
    VnTest::CUserWritableFolder writable(open);
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // Widens each char to a wchar_t one by one, which assumes the test paths are plain ASCII.
    const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
    const struct
    {
        const char* name;
        std::wstring entry;
        // A substring expected somewhere in the dropped entry's reason, not the whole text.
        const char* why; // null: kept
    } cases[] = {
        {"the system folder", system, nullptr},
        {"administrators' folder", wide(closed), nullptr},
        {"with a closing separator", wide(closed + "\\"), nullptr},
        {"quoted", wide("\"" + closed + "\""), nullptr},
        {"users may add to it", wide(open), "may write it"},
        {"below a folder users may write", wide(open + "\\sub"), "may write it"},
        {"missing", wide(root + "\\missing"), "it does not exist"},
        {"relative", L"bin", "it is not a full path"},
        {"the current folder", L".", "it is not a full path"},
    };
    // The leading ; and the ; after every entry add empty entries at both ends. The expected
    // string is the kept entries exactly as written, quotes and closing separator included, joined
    // by single separators. For the first two cases it is the system folder, then ;, then the
    // closed folder.
    std::wstring path = L";";
    std::wstring expected;
    for (const auto& c : cases) {
        path += c.entry + L";";
        if (!c.why)
            expected += (expected.empty() ? L"" : L";") + c.entry;
    }
    std::vector<VnDroppedPathEntry> dropped;
    // dropped must list the removed entries in PATH order, which the loop below relies on by
    // walking cases and dropped in step.
    EXPECT_EQ(VnAdminOnlyPath(path, dropped), expected);
    size_t next = 0;
    for (const auto& c : cases) {
        if (!c.why)
            continue;
        SCOPED_TRACE(c.name);
        // Stops the test before indexing past the end if fewer entries were dropped than expected.
        ASSERT_LT(next, dropped.size());
        EXPECT_EQ(dropped[next].entry, c.entry);
        EXPECT_NE(dropped[next].why.find(c.why), std::string::npos) << dropped[next].why;
        ++next;
    }
    // Empty entries are removed but add nothing to dropped, so its size equals the number of cases
    // that have a why.
    EXPECT_EQ(next, dropped.size()) << "the empty entries are dropped without a word";

    // What the engine's own PATH becomes is what every program it starts inherits.
    const std::optional<std::wstring> saved = Variable(L"PATH");
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", path.c_str()));
    dropped.clear();
    // A return of 0 is success. The process's PATH must then be the filtered string.
    EXPECT_EQ(VnUseAdminOnlyPath(dropped), 0u);
    EXPECT_EQ(Variable(L"PATH"), expected);
    // Restores PATH, or removes it if it was unset, before the tree is deleted.
    SetEnvironmentVariableW(L"PATH", saved ? saved->c_str() : nullptr);
    DeleteDirectoryTree(root.c_str(), TRUE);
}

} // namespace
