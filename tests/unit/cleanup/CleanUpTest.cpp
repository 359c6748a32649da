#include "cleanup/CleanUp.h"

#include "cleanup/ProfileText.h"
#include "log/LogSettings.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kApp[] = "{6A1C2B3D-0000-4000-8000-000000000001}";
const char kOther[] = "{6A1C2B3D-0000-4000-8000-000000000002}";

std::string CommonFilesPath(const char* below)
{
    std::string common;
    EXPECT_TRUE(GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON, common));
    return VnPath::Join(common, below);
}

std::string InstallerIni()
{
    return CommonFilesPath("Varnex\\Installer\\cleanup.ini");
}

// The private-profile functions cache files per process; a test that changes a file behind their
// back must make them forget it first.
void Forget(const std::string& file)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

void RemoveFile(const std::string& path)
{
    Forget(path);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    Forget(path);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

bool ReadBytes(const std::string& path, std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bytes.assign(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return true;
}

std::string Value(const std::string& file, const char* section, const char* key)
{
    char value[4096];
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof(value), file.c_str());
    return value;
}

std::vector<std::string> Split(const std::string& buffer)
{
    std::vector<std::string> strings;
    VnProfileText::ForEachString(buffer, [&](std::string_view text) {
        strings.emplace_back(text);
        return true;
    });
    return strings;
}

std::vector<std::string> Sections(const std::string& file)
{
    std::string names(1 << 20, '\0');
    names.resize(
        GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), file.c_str()));
    return Split(names);
}

std::vector<std::string> Lines(const std::string& file, const std::string& section)
{
    std::string lines(1 << 20, '\0');
    lines.resize(GetPrivateProfileSectionA(section.c_str(), lines.data(), static_cast<DWORD>(lines.size()),
                                           file.c_str()));
    return Split(lines);
}

std::string LogFolder()
{
    std::string data;
    EXPECT_TRUE(GetCommonAppDataPath(data, false));
    return VnPath::Join(data, "Varnex\\VNLOGS\\VnInst");
}

// Runs visit(path) for every file of the list's log.
template <class Visit> void ForEachLogFile(Visit visit)
{
    const std::string folder = LogFolder();
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(VnPath::Join(folder, "Cleanup*.log").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
        visit(VnPath::Join(folder, found.cFileName));
    while (FindNextFileA(find, &found));
    FindClose(find);
}

std::string LogText()
{
    std::string all;
    ForEachLogFile([&](const std::string& path) {
        std::string bytes;
        if (ReadBytes(path, bytes))
            all += bytes;
    });
    return all;
}

// A section of `count` entries, each line about 40 characters long.
std::string BigSection(const char* section, int count)
{
    std::string text = std::string("[") + section + "]\r\n";
    for (int i = 0; i < count; ++i)
        text += "C:\\Product\\Data\\file" + std::to_string(100000 + i) + ".dat=0\r\n";
    return text;
}

class CleanUpList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_installerIni = InstallerIni();
        m_hadInstallerIni = ReadBytes(m_installerIni, m_savedInstallerIni);
        RemoveFile(m_installerIni);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_folder = VnPath::Join(temp, "vninst_cleanup");
        CreateDirectoryA(m_folder.c_str(), nullptr);
        m_private = VnPath::Join(m_folder, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.ini");
        m_source = VnPath::Join(m_folder, "source.ini");
        m_target = VnPath::Join(m_folder, "target.ini");
        for (const std::string* path : {&m_private, &m_source, &m_target})
            RemoveFile(*path);
        ForEachLogFile([](const std::string& path) { DeleteFileA(path.c_str()); });
        VnLogSettings::SetFullLogging(false);
    }

    void TearDown() override
    {
        for (const std::string* path : {&m_private, &m_source, &m_target, &m_installerIni})
            RemoveFile(*path);
        RemoveDirectoryA(m_folder.c_str());
        if (m_hadInstallerIni)
            WriteBytes(m_installerIni, m_savedInstallerIni);
        VnLogSettings::SetFullLogging(false);
    }

    CVnPtr<CCleanUp> Make(const char* path)
    {
        CVnPtr<CCleanUp> list;
        EXPECT_TRUE(CreateCleanUp(path, list.Put()));
        return list;
    }

    std::string m_installerIni;
    std::string m_savedInstallerIni;
    bool m_hadInstallerIni = false;
    std::string m_folder;
    std::string m_private;
    std::string m_source;
    std::string m_target;
};

TEST_F(CleanUpList, CreationBindsTheGivenFileOrTheMachineWideList)
{
    EXPECT_EQ(Make(m_private.c_str())->WorkFile(), m_private);
    const std::string machine = Make(nullptr)->WorkFile();
    EXPECT_EQ(machine, m_installerIni);
    EXPECT_NE(machine.find("Common Files\\Varnex\\Installer\\cleanup.ini"), std::string::npos) << machine;

    CCleanUp* list = reinterpret_cast<CCleanUp*>(1);
    EXPECT_FALSE(CreateCleanUp("", &list));
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(CreateCleanUp(m_private.c_str(), nullptr));
    EXPECT_NE(LogText().find("..Failed to assign working file from path  for cleanup"), std::string::npos);
}

TEST_F(CleanUpList, AddEntryRejectsMissingArgumentsAndOverlongSections)
{
    const std::string longest(519, 'S'), tooLong(520, 'S');
    struct Case
    {
        const char* section;
        const char* item;
    };
    const Case bad[] = {
        {nullptr, "C:\\a"}, {"", "C:\\a"}, {kApp, nullptr}, {kApp, ""}, {tooLong.c_str(), "C:\\a"}};
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    for (const Case& c : bad)
        EXPECT_EQ(list->AddEntry(c.section, c.item, "0"), 87u) << (c.section ? c.section : "(null)");
    EXPECT_FALSE(VnPath::Exists(m_private));
    EXPECT_NE(LogText().find("(Error) Parameters to CCleanUp::AddEntry() are incorrect"), std::string::npos);

    EXPECT_EQ(list->AddEntry(longest.c_str(), "C:\\a", "0"), 0u);
    EXPECT_EQ(Value(m_private, longest.c_str(), "C:\\a"), "0");
}

TEST_F(CleanUpList, SameItemTwiceLeavesOneEntryWithTheLastValueAndNoValueDeletesIt)
{
    VnLogSettings::SetFullLogging(true);
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    EXPECT_EQ(list->AddEntry(kApp, "C:\\a\\b.dll", "0"), 0u);
    EXPECT_EQ(list->AddEntry(kApp, "c:\\A\\B.DLL", "1"), 0u);
    EXPECT_EQ(list->AddEntry(kApp, "C:\\Program Files\\P\\tool.exe", "2,/remove /quiet"), 0u);
    const std::vector<std::string> lines = Lines(m_private, kApp);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a\\b.dll"), "1");
    EXPECT_EQ(Value(m_private, kApp, "C:\\Program Files\\P\\tool.exe"), "2,/remove /quiet");

    EXPECT_EQ(list->AddEntry(kApp, "C:\\a\\b.dll", nullptr), 0u);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a\\b.dll"), "<none>");
    EXPECT_NE(LogText().find(std::string("..Successfully created entry C:\\a\\b.dll=0 under section [") +
                             kApp + "] in file " + m_private),
              std::string::npos);
}

TEST_F(CleanUpList, EachRegistrationGetsASectionOfItsOwnNamedAfterTheAppId)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    EXPECT_EQ(list->AddEntry(kApp, "regsvr32.exe", "2,/s \"C:\\P\\a.dll\""), 0u);
    EXPECT_EQ(list->AddEntry(kApp, "RegSvr32.EXE", "2,/s \"C:\\P\\b.dll\""), 0u);
    const std::vector<std::string> sections = Sections(m_private);
    ASSERT_EQ(sections.size(), 2u);
    std::vector<std::string> values;
    for (const std::string& section : sections) {
        ASSERT_EQ(section.rfind(kApp, 0), 0u) << section;
        const std::string suffix = section.substr(strlen(kApp));
        EXPECT_FALSE(suffix.empty());
        EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << section;
        values.push_back(Value(m_private, section.c_str(), "regsvr32.exe"));
    }
    EXPECT_NE(values[0], values[1]);
    EXPECT_EQ(Lines(m_private, kApp).size(), 0u);
}

TEST_F(CleanUpList, DeleteAllEntriesWithdrawsOneSectionOnly)
{
    WriteBytes(m_private, std::string("[") + kApp + "]\r\nC:\\a=0\r\nC:\\b=1\r\nC:\\t.exe=2,/x=1\r\n[" +
                              kApp + "12345]\r\nregsvr32.exe=2,/s \"C:\\a.dll\"\r\n[" + kOther +
                              "]\r\nC:\\o=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());

    std::string before, after;
    ASSERT_TRUE(ReadBytes(m_private, before));
    EXPECT_EQ(list->DeleteAllEntries("{no-such-app}"), 0u);
    ASSERT_TRUE(ReadBytes(m_private, after));
    EXPECT_EQ(after, before);

    EXPECT_EQ(list->DeleteAllEntries(kApp), 0u);
    EXPECT_TRUE(Lines(m_private, kApp).empty());
    EXPECT_EQ(Value(m_private, (std::string(kApp) + "12345").c_str(), "regsvr32.exe"), "2,/s \"C:\\a.dll\"");
    EXPECT_EQ(Value(m_private, kOther, "C:\\o"), "0");

    EXPECT_EQ(list->DeleteAllEntries(nullptr), 87u);
    EXPECT_EQ(list->DeleteAllEntries(""), 87u);
}

TEST_F(CleanUpList, DeleteAllEntriesOfAMissingFileIsReported)
{
    EXPECT_EQ(Make(m_private.c_str())->DeleteAllEntries(kApp), 2u);
    EXPECT_NE(LogText().find("(Error) File " + m_private + " does not exist. Nothing to delete"),
              std::string::npos);
}

TEST_F(CleanUpList, DeleteAllEntriesWithdrawsASectionLargerThan32KB)
{
    WriteBytes(m_private, BigSection(kApp, 1500) + "[" + kOther + "]\r\nC:\\o=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(Lines(m_private, kApp).size(), 1500u);
    EXPECT_EQ(list->DeleteAllEntries(kApp), 0u);
    EXPECT_TRUE(Lines(m_private, kApp).empty());
    EXPECT_EQ(Value(m_private, kOther, "C:\\o"), "0");
}

TEST_F(CleanUpList, MergeKeepsTheTargetsSectionsOverwritesCommonKeysAndKeepsValuesWithEquals)
{
    WriteBytes(m_target, std::string("[") + kOther + "]\r\nC:\\o=0\r\n[" + kApp +
                             "]\r\nC:\\common=0\r\nC:\\keep=1\r\n");
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\common=1\r\nC:\\t.exe=2,/opt=a=b /q\r\n");
    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    EXPECT_EQ(Value(m_target, kOther, "C:\\o"), "0");
    EXPECT_EQ(Value(m_target, kApp, "C:\\common"), "1");
    EXPECT_EQ(Value(m_target, kApp, "C:\\keep"), "1");
    EXPECT_EQ(Value(m_target, kApp, "C:\\t.exe"), "2,/opt=a=b /q");
    EXPECT_TRUE(VnPath::Exists(m_source));
}

TEST_F(CleanUpList, MergeCopiesManySectionsAndSectionsLargerThan32KBCompletely)
{
    std::string source;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("{6A1C2B3D-0000-4000-8000-0000000001" + std::to_string(10 + i) + "}");
        source += "[" + names.back() + "]\r\nC:\\Product" + std::to_string(i) + "=1\r\n";
    }
    source += BigSection(kApp, 1500);
    WriteBytes(m_source, source);
    WriteBytes(m_target, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");

    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    EXPECT_EQ(Sections(m_target).size(), 42u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Value(m_target, names[i].c_str(), ("C:\\Product" + std::to_string(i)).c_str()), "1")
            << names[i];
    EXPECT_EQ(Lines(m_target, kApp), Lines(m_source, kApp));
    EXPECT_EQ(Value(m_target, kOther, "C:\\o"), "0");
}

TEST_F(CleanUpList, MergeRejectsMissingPathsAndReportsASourceWithoutSections)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    const char* s = m_source.c_str();
    const char* t = m_target.c_str();
    const std::pair<const char*, const char*> bad[] = {{nullptr, t}, {"", t}, {s, nullptr}, {s, ""}};
    for (const auto& [source, target] : bad)
        EXPECT_EQ(list->_MergeIniFiles(source, target), 87u);

    WriteBytes(m_source, "no section here\r\nC:\\x=0\r\n");
    EXPECT_EQ(list->_MergeIniFiles(s, t), 0u);
    EXPECT_FALSE(VnPath::Exists(m_target));
    const std::string log = LogText();
    EXPECT_NE(log.find("Parameters to CCleanUp::_MergeIniFiles() are invalid"), std::string::npos);
    EXPECT_NE(log.find("File " + m_source + " exists but there are no sections to process. Cannot merge"),
              std::string::npos);
}

// A line without '=' must not delete the target's entry of that item: it becomes "item=".
TEST_F(CleanUpList, MergeKeepsALineWithoutEqualsAsAnItemWithoutKind)
{
    WriteBytes(m_target, std::string("[") + kApp + "]\r\nC:\\bare=2,/x\r\nC:\\other=0\r\n");
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\bare\r\n");
    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    EXPECT_EQ(Value(m_target, kApp, "C:\\bare"), "");
    EXPECT_EQ(Value(m_target, kApp, "C:\\other"), "0");
}

TEST_F(CleanUpList, MergeGoesOnAfterWaitingASecondForAnotherHolderOfTheLock)
{
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "8C6EBC6E4F149EBA360E4E1622A32001");
        SetEvent(taken);
        WaitForSingleObject(done, 10000);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    WaitForSingleObject(taken, 10000);
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");

    const auto start = std::chrono::steady_clock::now();
    const DWORD result = Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str());
    const auto waited = std::chrono::steady_clock::now() - start;
    SetEvent(done);
    holder.join();
    CloseHandle(taken);
    CloseHandle(done);

    EXPECT_EQ(result, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_EQ(Value(m_target, kApp, "C:\\a"), "0");
}

TEST_F(CleanUpList, CopyMovesThePrivateFileWhenThereIsNoMachineWideList)
{
    const std::string folder = CommonFilesPath("Varnex\\Installer");
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(CommonFilesPath("Varnex").c_str());
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\t.exe", "2,/x=1"), 0u);
    std::string before;
    ASSERT_TRUE(ReadBytes(m_private, before));

    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    EXPECT_FALSE(VnPath::Exists(m_private));
    std::string after;
    ASSERT_TRUE(ReadBytes(m_installerIni, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(list->WorkFile(), m_installerIni);

    EXPECT_EQ(list->AddEntry(kApp, "C:\\later", "1"), 0u);
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\later"), "1");
}

TEST_F(CleanUpList, CopyMergesIntoAnExistingListAndThenDeletesThePrivateFile)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n[" + kApp + "]\r\nC:\\a=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "1"), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\b", "0"), 0u);

    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    EXPECT_FALSE(VnPath::Exists(m_private));
    EXPECT_EQ(list->WorkFile(), m_installerIni);
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\o"), "0");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "1");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\b"), "0");
}

TEST_F(CleanUpList, CopyLeavesTheMachineWideListItselfAloneAndReportsAMissingFile)
{
    VnLogSettings::SetFullLogging(true);
    CVnPtr<CCleanUp> machine = Make(nullptr);
    ASSERT_EQ(machine->AddEntry(kApp, "C:\\a", "0"), 0u);
    EXPECT_EQ(machine->CopyCleanupToInstaller(), 0u);
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");

    CVnPtr<CCleanUp> empty = Make(m_private.c_str());
    EXPECT_EQ(empty->CopyCleanupToInstaller(), 2u);
    EXPECT_EQ(empty->WorkFile(), m_private);
    const std::string log = LogText();
    EXPECT_NE(log.find("(Warning) File " + m_installerIni + " is already at the destination location (" +
                       m_installerIni + "). Not doing anything"),
              std::string::npos);
    EXPECT_NE(log.find("(Error) File " + m_private + " does not exist. Nothing to copy over"),
              std::string::npos);
}

// Another process reading the list without sharing write access refuses every write to it.
TEST_F(CleanUpList, CopyKeepsThePrivateFileWhenTheMachineWideListCannotBeWritten)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    std::string machineBefore;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineBefore));
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    HANDLE reader = CreateFileA(m_installerIni.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    const DWORD result = list->CopyCleanupToInstaller();
    CloseHandle(reader);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(list->WorkFile(), m_private);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a"), "0");
    std::string machineAfter;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineAfter));
    EXPECT_EQ(machineAfter, machineBefore);
    const std::string log = LogText();
    EXPECT_NE(log.find("(Error) ..Could not write entry C:\\a=0 into section [" + std::string(kApp) +
                       "] of file " + m_installerIni),
              std::string::npos);
    EXPECT_NE(log.find("Keeping " + m_private + " as cleanup workfile"), std::string::npos);
}

// Windows refuses writes to a read-only list and takes the path of the test above. Wine, running
// as root here, writes through the attribute. Either way no entry may be lost.
TEST_F(CleanUpList, CopyToAReadOnlyMachineWideListLosesNoEntry)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    ASSERT_TRUE(SetFileAttributesA(m_installerIni.c_str(), FILE_ATTRIBUTE_READONLY));
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);

    const DWORD result = list->CopyCleanupToInstaller();
    EXPECT_EQ(list->WorkFile(), result == ERROR_SUCCESS ? m_installerIni : m_private);
    EXPECT_EQ(Value(list->WorkFile(), kApp, "C:\\a"), "0");
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\o"), "0");
}

// A reader that does not share deletion makes the move fail; the entries still reach the list.
TEST_F(CleanUpList, CopyMergesWhenTheMoveFails)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    ASSERT_EQ(list->AddEntry(kOther, "C:\\t.exe", "2,/x=1"), 0u);
    HANDLE reader = CreateFileA(m_private.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    const DWORD result = list->CopyCleanupToInstaller();
    CloseHandle(reader);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(list->WorkFile(), m_installerIni);
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\t.exe"), "2,/x=1");
    EXPECT_NE(LogText().find("(Error) ..There was an error when moving file " + m_private + " to " +
                             m_installerIni),
              std::string::npos);
}

TEST_F(CleanUpList, MalformedListsNeverLoseTheEntriesOfOtherSections)
{
    const char kJunk[] = "\x01\x02\xfe garbage \xff\r\nline without equals\r\n\0\0binary\0\r\n";
    const std::string junk(kJunk, sizeof(kJunk) - 1);
    WriteBytes(m_installerIni, junk + "[" + kOther + "]\r\nC:\\keep=1\r\nbare line\r\n" + junk + "[" + kApp +
                                   "]\r\nC:\\old=0\r\n");
    WriteBytes(m_private, junk + "[" + kApp + "]\r\n" + junk + "C:\\new=2,/q\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());

    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\keep"), "1");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\old"), "0");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\new"), "2,/q");

    WriteBytes(m_private, junk);
    CVnPtr<CCleanUp> junkList = Make(m_private.c_str());
    EXPECT_EQ(junkList->CopyCleanupToInstaller(), 0u);
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\keep"), "1");
    EXPECT_NE(LogText().find("(Error) File " + m_private + " exists but there are no sections to process"),
              std::string::npos);
}

TEST_F(CleanUpList, DeleteCleanupFromInstallerRemovesTheMachineWideList)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    WriteBytes(m_installerIni, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    ASSERT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 0u);
    EXPECT_FALSE(VnPath::Exists(m_installerIni));
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "<none>") << "nothing of it stays cached";
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 0u);

    WriteBytes(m_installerIni, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    ASSERT_TRUE(SetFileAttributesA(m_installerIni.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 5u);
    EXPECT_TRUE(VnPath::Exists(m_installerIni));
    EXPECT_NE(LogText().find("(Error) Unable to delete cleanup ini at " + m_installerIni + ". Error 5"),
              std::string::npos);
}

TEST_F(CleanUpList, NullListRecordsNothingAndReportsSuccess)
{
    WriteBytes(m_installerIni, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    CVnPtr<CCleanUp> list(new CCleanUpNULL());
    EXPECT_EQ(list->AddEntry(kApp, "C:\\b", "0"), 0u);
    EXPECT_EQ(list->AddEntry(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(list->DeleteAllEntries(kApp), 0u);
    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 0u);
    EXPECT_EQ(Lines(m_installerIni, kApp), std::vector<std::string>{"C:\\a=0"});
}

} // namespace
