/*
 * Exercises the cleanup list through its public calls and checks the results against what the
 * Windows private-profile functions read and write. The CleanUpList fixture saves and removes the
 * machine-wide list under Common Files, makes private, source and target lists in a temp folder,
 * clears the list's log files, and puts everything back in TearDown. Tests create a list with
 * CreateCleanUp, add or record entries, then Commit them, merge them with _MergeIniFiles, or move
 * them with CopyCleanupToInstaller, reading files back as bytes or as profile values. MutexHolder
 * and ListHolder hold the list mutex or the list file from a thread of their own to drive the
 * wait, timeout and abandonment paths. Because the profile functions cache files per process,
 * helpers flush a file before it is written or deleted behind their back.
 */
#include "cleanup/CleanUp.h"

#include "cleanup/CleanUpMutex.h"
#include "cleanup/ProfileFile.h"
#include "cleanup/ProfileText.h"
#include "cleanup/RunMark.h"
#include "log/LogSettings.h"
#include "platform/DirectoryTree.h"
#include "platform/Handles.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "platform/SecurityAttributes.h"
#include "platform/TextConvert.h"
#include "support/NameSquatter.h"
#include "support/SecurityView.h"

#include <aclapi.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two section names that stand for two registrations, so that tests can tell their sections apart
// in one file.
const char kApp[] = "{6A1C2B3D-0000-4000-8000-000000000001}";
const char kOther[] = "{6A1C2B3D-0000-4000-8000-000000000002}";

// Joins `below` onto the shell's Common Files folder; a failed lookup is recorded as a test
// failure, and the join still runs on whatever `common` holds.
std::string CommonFilesPath(const char* below)
{
    std::string common;
    EXPECT_TRUE(GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON, common));
    return VnPath::Join(common, below);
}

std::string InstallerIni()
{
    // The machine-wide list; the fixture saves, removes and restores it, and
    // CreateCleanUp(nullptr) must bind to this same path.
    return CommonFilesPath("Varnex\\Installer\\cleanup.ini");
}

// The private-profile functions cache files per process; a test that changes a file behind their
// back must make them forget it first.
void Forget(const std::string& file)
{
    // Passing null section, key and value with only a file name is the profile API's documented
    // way to flush that file from the cache, and it writes no entry.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

void RemoveFile(const std::string& path)
{
    // Flushed first, so that no later profile read is answered from the cache of a file that is
    // gone.
    Forget(path);
    // Cleared to normal so that a file a test left read-only can still be deleted; a missing file
    // just makes both calls fail quietly.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Flushed so that a later profile read sees these bytes rather than a cached copy.
    Forget(path);
    // CREATE_ALWAYS truncates an existing file, and sharing 0 keeps other openers out while the
    // bytes go in.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // ASSERT inside a void helper returns from the helper only; the calling test goes on with its
    // next line.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A short write fails the test, so every caller can rely on the exact bytes being on disk.
    ASSERT_EQ(written, bytes.size());
}

// The file's identity on its volume: a file moved into place keeps it, one written anew does not.
ULONGLONG FileId(const std::string& path)
{
    // Asks for no data access at all, only for the file's information.
    CHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // A file that cannot be opened or queried gives 0.
    if (!file || !GetFileInformationByHandle(file.Get(), &info))
        return 0;
    // The two 32-bit halves of the index make one number: high 0x1 and low 0x2 give 0x100000002.
    return (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool ReadBytes(const std::string& path, std::string& bytes)
{
    // Shares read and write but not deletion, so it can read a list that another handle has open
    // for writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // Returns false only when the file cannot be opened; the fixture uses this to learn whether a
    // machine-wide list existed before the test.
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Sized from GetFileSize, then trimmed below to the count ReadFile actually returned.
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
    // The profile functions return null-separated strings; each one handed to the callback is
    // copied out, and the callback always returns true.
    VnProfileText::ForEachString(buffer, [&](std::string_view text) {
        strings.emplace_back(text);
        return true;
    });
    return strings;
}

std::vector<std::string> Sections(const std::string& file)
{
    // A 1 MiB buffer, so that the sections of over 32 KB built by BigSection come back whole; the
    // call returns the characters copied, which the resize keeps.
    std::string names(1 << 20, '\0');
    names.resize(
        GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), file.c_str()));
    return Split(names);
}

std::vector<std::string> Lines(const std::string& file, const std::string& section)
{
    // Same 1 MiB buffer; each string of the section is one "key=value" line as
    // GetPrivateProfileSectionA gives it back.
    std::string lines(1 << 20, '\0');
    lines.resize(GetPrivateProfileSectionA(section.c_str(), lines.data(), static_cast<DWORD>(lines.size()),
                                           file.c_str()));
    return Split(lines);
}

std::string LogFolder()
{
    std::string data;
    EXPECT_TRUE(GetCommonAppDataPath(data, false));
    // The folder where the list's log files are written; LogText and SetUp look there.
    return VnPath::Join(data, "Varnex\\VNLOGS\\VnInst");
}

// Runs visit(path) for every file of the list's log.
template <class Visit> void ForEachLogFile(Visit visit)
{
    const std::string folder = LogFolder();
    WIN32_FIND_DATAA found;
    // Visits every file matching Cleanup*.log in the log folder; no match leaves visit uncalled.
    HANDLE find = FindFirstFileA(VnPath::Join(folder, "Cleanup*.log").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // The first match comes from FindFirstFileA, so it is visited before FindNextFileA is asked
    // for more.
    do
        visit(VnPath::Join(folder, found.cFileName));
    while (FindNextFileA(find, &found));
    FindClose(find);
}

std::string LogText()
{
    // Appended in the order the files are found; tests only search the result for substrings, so
    // the order does not matter to them.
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
    // With i starting at 100000 each number has six digits, so every line is
    // "C:\Product\Data\fileNNNNNN.dat=0" plus CRLF, 34 bytes; 1500 entries give about 51,000
    // bytes, well over 32 KB.
    std::string text = std::string("[") + section + "]\r\n";
    for (int i = 0; i < count; ++i)
        text += "C:\\Product\\Data\\file" + std::to_string(100000 + i) + ".dat=0\r\n";
    return text;
}

// Fixture for every list test: it isolates the machine-wide list, the private, source and target
// files and the log, and restores the machine-wide list afterwards.
class CleanUpList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bytes of an existing machine-wide list are kept here so TearDown can write them back
        // after the test removes and rewrites it.
        m_installerIni = InstallerIni();
        m_hadInstallerIni = ReadBytes(m_installerIni, m_savedInstallerIni);
        RemoveFile(m_installerIni);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_folder = VnPath::Join(temp, "vninst_cleanup");
        // Fails harmlessly when the folder is left from an earlier run.
        CreateDirectoryA(m_folder.c_str(), nullptr);
        m_private = VnPath::Join(m_folder, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.ini");
        m_source = VnPath::Join(m_folder, "source.ini");
        m_target = VnPath::Join(m_folder, "target.ini");
        // Files left by an earlier run that ended early would otherwise change what the tests
        // read.
        for (const std::string* path : {&m_private, &m_source, &m_target})
            RemoveFile(*path);
        // Log files are deleted so LogText finds only this test's lines.
        ForEachLogFile([](const std::string& path) { DeleteFileA(path.c_str()); });
        // Full logging starts off; tests that look for success lines turn it on.
        VnLogSettings::SetFullLogging(false);
    }

    void TearDown() override
    {
        // The machine-wide list this test made is removed before any saved one is written back.
        for (const std::string* path : {&m_private, &m_source, &m_target, &m_installerIni})
            RemoveFile(*path);
        // RemoveDirectoryA only removes an empty folder, so it fails quietly if a test left
        // another file there.
        RemoveDirectoryA(m_folder.c_str());
        if (m_hadInstallerIni)
            WriteBytes(m_installerIni, m_savedInstallerIni);
        VnLogSettings::SetFullLogging(false);
    }

    // Creates a list bound to `path` (null binds the machine-wide list); a failed creation is
    // recorded, and whatever the out parameter holds is returned.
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
    // A list made with a path works on exactly that path.
    EXPECT_EQ(Make(m_private.c_str())->WorkFile(), m_private);
    const std::string machine = Make(nullptr)->WorkFile();
    // With no path the list binds to the machine-wide list under Common Files.
    EXPECT_EQ(machine, m_installerIni);
    EXPECT_NE(machine.find("Common Files\\Varnex\\Installer\\cleanup.ini"), std::string::npos) << machine;

    // A non-null value proves that a failed creation writes null into the out parameter.
    CCleanUp* list = reinterpret_cast<CCleanUp*>(1);
    EXPECT_FALSE(CreateCleanUp("", &list));
    EXPECT_EQ(list, nullptr);
    // A null out pointer fails creation even with a valid path.
    EXPECT_FALSE(CreateCleanUp(m_private.c_str(), nullptr));
    // The two spaces in the expected line are where the empty path is printed.
    EXPECT_NE(LogText().find("..Failed to assign working file from path  for cleanup"), std::string::npos);
}

TEST_F(CleanUpList, AddEntryRejectsMissingArgumentsAndOverlongSections)
{
    // A section name of 519 characters is accepted and one of 520 refused, so the limit lies
    // between them.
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
    // The refused entries leave no file behind.
    EXPECT_FALSE(VnPath::Exists(m_private));
    EXPECT_NE(LogText().find("(Error) Parameters to CCleanUp::AddEntry() are incorrect"), std::string::npos);

    // The longest allowed name goes through a commit and reads back through the profile functions.
    EXPECT_EQ(list->AddEntry(longest.c_str(), "C:\\a", "0"), 0u);
    EXPECT_EQ(list->Commit(), 0u);
    EXPECT_EQ(Value(m_private, longest.c_str(), "C:\\a"), "0");
}

TEST_F(CleanUpList, SameItemTwiceLeavesOneEntryWithTheLastValueAndNoValueDeletesIt)
{
    // Turned on so that the success line checked at the end of this test is written.
    VnLogSettings::SetFullLogging(true);
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    EXPECT_EQ(list->AddEntry(kApp, "C:\\a\\b.dll", "0"), 0u);
    // Same path with other case: items match case-insensitively, so this replaces the first entry
    // and its value 1 wins.
    EXPECT_EQ(list->AddEntry(kApp, "c:\\A\\B.DLL", "1"), 0u);
    // A value of kind 2 with arguments after the comma; the spaces in the arguments are kept.
    EXPECT_EQ(list->AddEntry(kApp, "C:\\Program Files\\P\\tool.exe", "2,/remove /quiet"), 0u);
    EXPECT_EQ(list->Commit(), 0u);
    const std::vector<std::string> lines = Lines(m_private, kApp);
    // Two lines, not three: the two spellings of one item left one line.
    ASSERT_EQ(lines.size(), 2u);
    // The profile lookup is case-insensitive, so this checks the value and not which spelling of
    // the item was kept.
    EXPECT_EQ(Value(m_private, kApp, "C:\\a\\b.dll"), "1");
    EXPECT_EQ(Value(m_private, kApp, "C:\\Program Files\\P\\tool.exe"), "2,/remove /quiet");

    // A null value withdraws the item at the next commit.
    EXPECT_EQ(list->AddEntry(kApp, "C:\\a\\b.dll", nullptr), 0u);
    EXPECT_EQ(list->Commit(), 0u);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a\\b.dll"), "<none>");
    // Searched in the whole log, which still holds the line the first commit wrote.
    EXPECT_NE(LogText().find(std::string("..Successfully created entry C:\\a\\b.dll=0 under section [") +
                             kApp + "] in file " + m_private),
              std::string::npos);
}

// Support reads "created" as "in the file": an entry still gathered, or one whose write failed, is not.
TEST_F(CleanUpList, AnEntryIsLoggedCreatedWhenItIsWritten)
{
    VnLogSettings::SetFullLogging(true);
    const std::string created =
        std::string("..Successfully created entry C:\\a=1 under section [") + kApp + "] in file " + m_private;
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "1"), 0u);
    // Gathered but not yet written: no created line yet.
    EXPECT_EQ(LogText().find(created), std::string::npos);
    ASSERT_EQ(list->Commit(), 0u);
    // The created line appears only once the commit has written the entry.
    EXPECT_NE(LogText().find(created), std::string::npos);

    // Record takes a typed entry; a Delete() entry is written with the value 0, as the expected
    // log line below shows.
    ASSERT_EQ(list->Record(kApp, "C:\\b", VnCleanupEntry::Delete()), 0u);
    // A directory at the ".new" path blocks the file the commit writes, so this commit fails.
    CreateDirectoryA((m_private + ".new").c_str(), nullptr);
    EXPECT_NE(list->Commit(), 0u);
    // Removed at once so that later writes and TearDown are not blocked by it.
    RemoveDirectoryA((m_private + ".new").c_str());
    // The entry whose write failed is never logged as created.
    EXPECT_EQ(LogText().find("..Successfully created entry C:\\b=0"), std::string::npos);
}

// A withdrawn deletion will not happen at the restart: the log keeps why, without full logging too.
TEST_F(CleanUpList, AWithdrawalIsLoggedWithoutFullLogging)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->Record(kApp, "C:\\P\\old.dll", VnCleanupEntry::Delete()), 0u);
    ASSERT_EQ(list->Record(kApp, "C:\\P\\Data", VnCleanupEntry::DeleteWithParent()), 0u);
    // WithdrawDeletionsOf takes installed items and drops recorded deletions of them; the log line
    // names the installed item.
    EXPECT_EQ(list->WithdrawDeletionsOf({"C:\\P\\old.dll"}), 0u);
    // WithdrawItem drops an entry by its item.
    EXPECT_EQ(list->WithdrawItem("C:\\P\\Data"), 0u);
    const std::string log = LogText();
    EXPECT_NE(log.find(std::string("(Error) ..Withdrawing entry C:\\P\\old.dll=0 from section [") + kApp +
                       "]: it would delete the installed item C:\\P\\old.dll"),
              std::string::npos)
        << log;
    // A withdrawn DeleteWithParent entry is logged without "=value".
    EXPECT_NE(log.find(std::string("(Error) ..Withdrawing entry C:\\P\\Data from section [") + kApp + "]"),
              std::string::npos)
        << log;
}

TEST_F(CleanUpList, EntriesReachTheFileAtCommitAndWhenTheListIsReleased)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    // AddEntry alone only gathers: no file exists before a commit.
    EXPECT_FALSE(VnPath::Exists(m_private));
    ASSERT_EQ(list->Commit(), 0u);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a"), "0");
    ASSERT_EQ(list->AddEntry(kApp, "C:\\b", "1"), 0u);
    // Releasing the last reference writes what is still gathered, so C:\b reaches the file without
    // a commit.
    list = CVnPtr<CCleanUp>();
    EXPECT_EQ(Value(m_private, kApp, "C:\\b"), "1");
    // No temporary ".new" file outlives the write on release.
    EXPECT_FALSE(VnPath::Exists(m_private + ".new"));
}

// Whatever a list holds, a commit leaves the bytes that writing each entry on its own leaves.
TEST_F(CleanUpList, ACommitWritesTheBytesThatEntryByEntryWritesWrite)
{
    // A second file that starts with the same bytes and gets the same changes through
    // WritePrivateProfileStringA.
    const std::string reference = VnPath::Join(m_folder, "reference.ini");
    const std::string start =
        std::string("[") + kOther + "]\r\nC:\\o=0\r\nC:\\p=1\r\n[" + kApp + "]\r\nC:\\A=0\r\nC:\\b=1\r\n";
    WriteBytes(m_private, start);
    WriteBytes(reference, start);
    struct Entry
    {
        const char* section;
        const char* item;
        const char* value;
    };
    const Entry entries[] = {
        {kApp, "c:\\a", "1"},           {kApp, "C:\\new dir\\x.dll", "2,/q /x"},
        {kOther, "C:\\o", nullptr},     {"{THIRD}", "C:\\t", "0"},
        {kApp, "C:\\b", nullptr},       {kApp, "C:\\gone", nullptr},
        {"{FOURTH}", "C:\\f", nullptr}, {"{THIRD}", "C:\\T", "1"},
    };
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    for (const Entry& e : entries) {
        ASSERT_EQ(list->AddEntry(e.section, e.item, e.value), 0u);
        // A null value deletes the key in the reference, just as a null AddEntry value withdraws
        // it from the list.
        WritePrivateProfileStringA(e.section, e.item, e.value, reference.c_str());
    }
    ASSERT_EQ(list->Commit(), 0u);
    // Flushed so the profile functions' cached writes are on disk before its bytes are read.
    Forget(reference);
    std::string committed, expected;
    ASSERT_TRUE(ReadBytes(m_private, committed));
    ASSERT_TRUE(ReadBytes(reference, expected));
    // Compared byte for byte, so line endings and order must match too.
    EXPECT_EQ(committed, expected);
    RemoveFile(reference);
}

// The old list read and rewritten as the private-profile functions rewrite it, a section at a time.
void RewriteAsTheProfileFunctions(const std::string& file, const char* section,
                                  const std::vector<VnProfileText::Change>& changes)
{
    // Reads the section through the profile functions, joins its lines null-separated, and applies
    // the changes with the list's case folding.
    const std::vector<std::string> before = Lines(file, section);
    std::string lines;
    for (const std::string& line : before)
        lines += line + '\0';
    const std::vector<std::string> after =
        VnProfileText::ApplyChanges(lines, changes, VnProfileFile::FoldCase);
    // An unchanged section is not rewritten, so its hand-edited form stays; a section empty before
    // and after is never created.
    if (after != before && !(before.empty() && after.empty()))
        WritePrivateProfileSectionA(section, VnProfileText::JoinLines(after).c_str(), file.c_str());
}

// The bytes of an editor's "Unicode" save: a byte order mark, then UTF-16.
std::string Utf16(std::string_view text, bool bigEndian)
{
    // The byte order mark comes first: FF FE for little-endian, FE FF for big-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        // Each char becomes a 16-bit unit with a zero high byte, so 'A' gives 41 00 little-endian
        // and 00 41 big-endian; only ASCII text comes out right.
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

// Lists as hand edits leave them are read as the private-profile functions read them, and the
// sections a commit does not change keep what those functions would write of them.
TEST_F(CleanUpList, AnyListIsReadAndRewrittenAsThePrivateProfileFunctionsDo)
{
    const std::string reference = VnPath::Join(m_folder, "reference.ini");
    // The starts cover CRLF, bare LF and CR, spaces, tabs and a 0x1A byte around names, comments
    // and lines before any section, empty keys and broken headers, a section repeated in other
    // case, a UTF-8 mark, an empty file, and UTF-16 in both byte orders.
    const std::string starts[] = {
        "[{O}]\r\nC:\\o=0\r\nC:\\p=1\r\n",
        "[{O}]\nC:\\o=0\rC:\\p=1",
        "  [ {O} ] ; note\r\n\r\n\t C:\\o \t= \t0 \x1a\r\n[{K}]\r\n  C:\\k  =  1  \r\n",
        "; comment\r\nloose=1\r\n[{O}]\r\n;c=1\r\nC:\\o=0\r\nC:\\bare\r\n[{K}]\r\n;kept\r\nC:\\k=0\r\n",
        "[{O}]\r\n=x\r\n=y\r\nC:\\o=0\r\n[\r\n[{K}]]\r\n[]\r\nC:\\e=0\r\n",
        "[{O}]\r\nC:\\o=0\r\n[{K}]\r\nC:\\k=0\r\n[{o}]\r\nC:\\p=0\r\n",
        "\xEF\xBB\xBF[{O}]\r\nC:\\o=0\r\n[{K}]\r\nC:\\k=0\r\n",
        "",
        Utf16("[{O}]\r\nC:\\o=0\r\n[{K}]\r\nC:\\k=0\r\n", false),
        Utf16("[{O}]\r\nC:\\o=0\r\n[{K}]\r\nC:\\k=0\r\n", true),
    };
    for (const std::string& start : starts) {
        WriteBytes(m_private, start);
        WriteBytes(reference, start);
        std::vector<std::pair<std::string, std::string>> read;
        // ReadList gives each section as a name and its null-separated lines, in file order.
        ASSERT_EQ(VnProfileFile::ReadList(m_private, read), 0u);
        // Compared with what GetPrivateProfileSectionNamesA gives for the untouched reference.
        const std::vector<std::string> names = Sections(reference);
        ASSERT_EQ(read.size(), names.size()) << start;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(read[i].first, names[i]) << start;
            // The section's lines must match what GetPrivateProfileSectionA returns for that name.
            EXPECT_EQ(Split(read[i].second), Lines(reference, names[i])) << start << names[i];
        }

        CVnPtr<CCleanUp> list = Make(m_private.c_str());
        // Deletes from {O}, which the repeated-case start also spells {o}.
        ASSERT_EQ(list->AddEntry("{O}", "C:\\o", nullptr), 0u);
        // Adds to a section none of the starts have.
        ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
        ASSERT_EQ(list->Commit(), 0u) << start;
        // The reference gets the same two changes, one section at a time.
        RewriteAsTheProfileFunctions(reference, "{O}", {{"C:\\o", std::nullopt}});
        RewriteAsTheProfileFunctions(reference, kApp, {{"C:\\a", "0"}});
        Forget(reference);
        std::string committed, expected;
        ASSERT_TRUE(ReadBytes(m_private, committed));
        ASSERT_TRUE(ReadBytes(reference, expected));
        // For every start the committed file must hold the reference's bytes.
        EXPECT_EQ(committed, expected) << start;
    }
    RemoveFile(reference);
}

// A line the file would not give back as it is fails the write, as a short write does: the list stays.
TEST_F(CleanUpList, AnEntryThatWouldNotReadBackLeavesTheListAsItWas)
{
    // The list starts with another section that must come through unchanged.
    const std::string start = std::string("[") + kOther + "]\r\nC:\\o=0\r\n";
    WriteBytes(m_private, start);
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // An item ending in a space; a later read would not give the line back as written.
    ASSERT_EQ(list->AddEntry(kApp, "C:\\trailing space ", "0"), 0u);
    // The commit fails with ERROR_WRITE_FAULT rather than writing a line that would read back
    // differently.
    EXPECT_EQ(list->Commit(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    std::string after;
    ASSERT_TRUE(ReadBytes(m_private, after));
    // The file keeps its exact starting bytes.
    EXPECT_EQ(after, start);
    EXPECT_FALSE(VnPath::Exists(m_private + ".new"));
}

// The UTF-16 text of a list, with characters the test's code page lacks.
std::wstring Cyrillic()
{
    // Three UTF-16 units, all above 0xFF.
    return L"\x041C\x0438\x0440";
}

std::string Utf16(std::wstring_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t c : text) {
        // Splits each 16-bit unit into bytes: 0x041C gives 1C 04 little-endian and 04 1C
        // big-endian.
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// A hand edit saved the list in UTF-16 with text the system's code page lacks. Written back from its
// reading in that code page, such a line would name other files ('?' is a wildcard to a deletion): it
// is left out and named in the log, and the list as it was is kept beside it once. Merges into the list
// go on, and what converts stays in the encoding the list came in.
TEST_F(CleanUpList, AUtf16ListWithTextTheCodePageLacksIsSetAsideAndMergedIntoWithoutIt)
{
    // The header of the section that converts, in wide form.
    const std::wstring other = L"[" + VnToWide(kOther, CP_ACP) + L"]\r\n";
    const struct
    {
        const char* what;
        std::wstring start;
        std::wstring kept;
    } cases[] = {
        {"an item", other + L"C:\\" + Cyrillic() + L"=0\r\nC:\\o=0\r\n", other + L"C:\\o=0\r\n"},
        {"a section name", L"[{" + Cyrillic() + L"}]\r\nC:\\x=0\r\n\r\nC:\\y=1\r\n" + other + L"C:\\o=0\r\n",
         other + L"C:\\o=0\r\n"},
    };
    // The source holds one entry, merged into the target each round.
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    for (const auto& c : cases) {
        for (const bool bigEndian : {false, true}) {
            // Each round starts with an empty log so the check below finds this round's line.
            ForEachLogFile([](const std::string& path) { DeleteFileA(path.c_str()); });
            const std::string start = Utf16(c.start, bigEndian);
            WriteBytes(m_target, start);
            CVnPtr<CCleanUp> list = Make(m_target.c_str());
            // The merge goes on despite the lines left out.
            EXPECT_EQ(list->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u) << c.what;
            // An added entry also has to reach the file through the commit.
            ASSERT_EQ(list->AddEntry(kApp, "C:\\b", "1"), 0u);
            EXPECT_EQ(list->Commit(), 0u) << c.what;
            std::string after, setAside;
            ASSERT_TRUE(ReadBytes(m_target, after));
            // What converts stays, followed by the merged and added section, in the byte order the
            // list came in.
            EXPECT_EQ(after, Utf16(c.kept + L"[" + VnToWide(kApp, CP_ACP) + L"]\r\nC:\\a=0\r\nC:\\b=1\r\n",
                                   bigEndian))
                << c.what << bigEndian;
            // The set-aside file holds the list's original bytes exactly.
            EXPECT_TRUE(ReadBytes(m_target + ".unreadable", setAside)) << c.what;
            EXPECT_EQ(setAside, start) << c.what << bigEndian;
            // The commit after the merge does not set the list aside a second time.
            EXPECT_FALSE(VnPath::Exists(m_target + ".unreadable2")) << "set aside once: " << c.what;
            const std::string log = LogText();
            EXPECT_NE(
                log.find("has text outside the system's code page. It is not carried out; the list as it "
                         "was is kept in " +
                         m_target + ".unreadable"),
                std::string::npos)
                << log;
            // Removed so the next round starts without a set-aside file.
            RemoveFile(m_target + ".unreadable");
        }
    }
}

// A process killed while writing leaves its new file behind; the next writer starts it again.
TEST_F(CleanUpList, ANewFileLeftByAKilledWriterIsReplaced)
{
    WriteBytes(m_private, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    // A half-written ".new" file, as a killed writer leaves it.
    WriteBytes(m_private + ".new", "[{HALF}]\r\nC:\\cut");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    ASSERT_EQ(list->Commit(), 0u);
    // Only the original and the added sections remain; nothing of the half-written file is kept.
    EXPECT_EQ(Sections(m_private), (std::vector<std::string>{kOther, kApp}));
    // The commit leaves no ".new" of its own behind either.
    EXPECT_FALSE(VnPath::Exists(m_private + ".new"));
}

// A run killed, without power, or unable to merge leaves its private list in the installer folder;
// the next run merges it unless the list's run still holds its mark.
TEST_F(CleanUpList, TheNextRunMergesTheListsOfRunsThatEndedAndLeavesThoseOfLiveOnes)
{
    // The folder where runs leave their private lists.
    const std::string folder = CommonFilesPath("Varnex\\Installer");
    // Left by a killed run: a list with no mark file.
    const std::string killed = folder + "\\{00000000-0000-4000-8000-00000000000A}.ini";
    // Left by a power cut: an empty mark file that nothing holds open.
    const std::string powerCut = folder + "\\{00000000-0000-4000-8000-00000000000B}.ini";
    // Belongs to a live run: its mark is made and held by the list below.
    const std::string live = folder + "\\{00000000-0000-4000-8000-00000000000C}.ini";
    const std::string own = folder + "\\{00000000-0000-4000-8000-00000000000D}.ini";
    // The tree is made first, since a test before may have removed it.
    ASSERT_EQ(CreateDirectoryTreeA(folder), 0u);
    WriteBytes(killed, std::string("[") + kApp + "]\r\nC:\\killed=0\r\n");
    WriteBytes(powerCut, std::string("[") + kOther + "]\r\nC:\\cut=1\r\n");
    WriteBytes(powerCut + ".run", "");
    WriteBytes(live, std::string("[") + kOther + "]\r\nC:\\live=0\r\n");
    CVnPtr<CCleanUp> running = Make(live.c_str());
    // MarkRunning makes the live list's ".run" file while this list lives.
    ASSERT_EQ(running->MarkRunning(), 0u);

    CVnPtr<CCleanUp> list = Make(own.c_str());
    ASSERT_EQ(list->MarkRunning(), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\own", "0"), 0u);
    // Merging this list also merges the leftovers of runs that ended.
    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);

    // Entries of the killed and power-cut runs reach the machine-wide list, next to this run's
    // own.
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\killed"), "0");
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\cut"), "1");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\own"), "0");
    // The live run's entry does not.
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\live"), "<none>");
    // Each merged list and its mark are deleted.
    for (const std::string& gone : {killed, powerCut, powerCut + ".run", own})
        EXPECT_FALSE(VnPath::Exists(gone)) << gone;
    // The live run's list stays for that run.
    EXPECT_TRUE(VnPath::Exists(live));
    // Releasing the live list removes its mark.
    running = CVnPtr<CCleanUp>();
    EXPECT_FALSE(VnPath::Exists(live + ".run")) << "the mark goes with its list";
    RemoveFile(live);
}

// The record of a process that has ended: this suite started once more, doing nothing.
RunMarkRecord EndedRun()
{
    // The path of this test binary, started again below.
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The filter matches no test, so the child starts and ends at once.
    std::string commandLine = std::string("\"") + self + "\" --gtest_filter=None";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // A failed start returns a zero record, which the test asserts against.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return {};
    CHandle process(started.hProcess);
    CHandle thread(started.hThread);
    // Waits up to 60 s so the child has ended before its times are read.
    WaitForSingleObject(process.Get(), 60000);
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process.Get(), &created, &exited, &kernel, &user);
    // A record is the process id plus the 64-bit creation time, so a reused id with another
    // creation time is told apart.
    return {started.dwProcessId,
            (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

// Whether a mark can be deleted says nothing of its run: the process it names decides.
TEST(RunMark, TheProcessItNamesDecidesAndAMarkThatCannotBeReadIsAnEndedRuns)
{
    const RunMarkRecord self = CurrentRunRecord();
    const RunMarkRecord ended = EndedRun();
    ASSERT_NE(ended.processId, 0u);
    struct Case
    {
        const char* mark;
        DWORD openError;
        bool pending;
        std::string text;
        RunMarkState state;
    };
    // Each case gives JudgeRunMark an open error, a pending-deletion flag and the mark's text.
    const Case cases[] = {
        {"of a live process", 0, false, RunMarkText(self), RunMarkState::Live},
        {"of a process that ended", 0, false, RunMarkText(ended), RunMarkState::Ended},
        {"of a reused process id", 0, false, RunMarkText({self.processId, self.created + 1}),
         RunMarkState::Ended},
        // Kept open by a user after its run closed it; Wine keeps no mark pending deletion.
        {"pending deletion", 0, true, RunMarkText(self), RunMarkState::Ended},
        {"pending deletion, seen on opening", ERROR_ACCESS_DENIED, false, "", RunMarkState::Ended},
        {"held by someone who shares nothing", ERROR_SHARING_VIOLATION, false, "", RunMarkState::Ended},
        {"gone", ERROR_FILE_NOT_FOUND, false, "", RunMarkState::Ended},
        {"of an earlier engine", 0, false, "", RunMarkState::Unrecorded},
        {"unreadable", 0, false, std::to_string(self.processId) + " x", RunMarkState::Unrecorded},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeRunMark(c.openError, c.pending, c.text), c.state) << c.mark;
    // ParseRunMark gives back the record RunMarkText wrote.
    EXPECT_EQ(ParseRunMark(RunMarkText(self)), self);
}

// A user who may read the installer folder holds a dead run's mark open so that it cannot be deleted:
// the list is merged all the same. An earlier engine's mark, without a record, still counts while its
// run holds it.
TEST_F(CleanUpList, AMarkKeptOpenByAUserDoesNotKeepADeadRunsListFromTheNextRun)
{
    const std::string folder = CommonFilesPath("Varnex\\Installer");
    const std::string dead = folder + "\\{00000000-0000-4000-8000-00000000000E}.ini";
    const std::string earlier = folder + "\\{00000000-0000-4000-8000-00000000000F}.ini";
    const std::string own = folder + "\\{00000000-0000-4000-8000-000000000010}.ini";
    ASSERT_EQ(CreateDirectoryTreeA(folder), 0u);
    // A dead run's list, with a mark recording a process that has ended.
    WriteBytes(dead, std::string("[") + kApp + "]\r\nC:\\dead=0\r\n");
    WriteBytes(dead + ".run", RunMarkText(EndedRun()));
    // An earlier engine's list, whose mark is empty.
    WriteBytes(earlier, std::string("[") + kOther + "]\r\nC:\\earlier=0\r\n");
    WriteBytes(earlier + ".run", "");
    // The user's handle shares reading and writing but not deletion, so the mark cannot be deleted
    // while it is open.
    CHandle user(CreateFileA((dead + ".run").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(user);
    // Opened for writing and sharing only reading, as the earlier engine's live run holds its
    // mark.
    CHandle earlierRun(CreateFileA((earlier + ".run").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(earlierRun);

    CVnPtr<CCleanUp> list = Make(own.c_str());
    ASSERT_EQ(list->MarkRunning(), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\own", "0"), 0u);
    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);

    // The dead run's list is merged and deleted although its mark could not be.
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\dead"), "0");
    EXPECT_FALSE(VnPath::Exists(dead));
    // The earlier run's list is left, since its run still holds the mark.
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\earlier"), "<none>");
    EXPECT_TRUE(VnPath::Exists(earlier));
    // Closed before cleanup so the files can be removed.
    user.Reset();
    earlierRun.Reset();
    for (const std::string& path : {dead + ".run", earlier, earlier + ".run"})
        RemoveFile(path);
}

// A rewrite that ends before its replacement (a kill, an error in a later section) leaves the whole
// list as it was, and no new file once it is gone.
TEST_F(CleanUpList, ARewriteThatEndsBeforeItsReplacementLeavesTheListAsItWas)
{
    const std::string start = std::string("[") + kOther + "]\r\nC:\\o=0\r\n[" + kApp + "]\r\nC:\\a=0\r\n";
    WriteBytes(m_private, start);
    {
        // Begin writes the new file beside the list; Change applies one section's changes to it.
        CListFileRewrite rewrite(m_private);
        ASSERT_EQ(rewrite.Begin(), 0u);
        ASSERT_EQ(rewrite.Change(kApp, {{"C:\\b", "1"}, {"C:\\a", std::nullopt}}), 0u);
        // The new file exists while the rewrite is in progress.
        EXPECT_TRUE(VnPath::Exists(rewrite.NewFile()));
    }
    std::string after;
    ASSERT_TRUE(ReadBytes(m_private, after));
    // Leaving the scope without replacing the list keeps the list's original bytes.
    EXPECT_EQ(after, start);
    // The abandoned new file is removed too.
    EXPECT_FALSE(VnPath::Exists(m_private + ".new"));
}

// '=' is legal in a path and in a program's arguments: an entry reads back as the item it was
// written for, or is refused when no line could carry it.
TEST_F(CleanUpList, ItemsHoldingEqualsReadBackAsThemselvesThroughMergeAndWithdrawal)
{
    // The target already holds an item containing '='.
    WriteBytes(m_target, std::string("[") + kApp + "]\r\nC:\\Dir=X\\f.dll=1\r\nC:\\keep=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_source.c_str());
    // The same item in other case, so it replaces the target's value.
    ASSERT_EQ(list->AddEntry(kApp, "C:\\dir=x\\f.dll", "0"), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a=1\\b", "1"), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\run=it\\t.exe", "2,/opt=a /q=1"), 0u);
    // Refused with ERROR_INVALID_NAME: the log line below gives the reason, that the line would
    // not read back as this item.
    EXPECT_EQ(list->AddEntry(kApp, "C:\\x=2,y\\z", "0"), static_cast<DWORD>(ERROR_INVALID_NAME));
    ASSERT_EQ(list->Commit(), 0u);
    // The committed source is merged into the target.
    EXPECT_EQ(list->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);

    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& line : Lines(m_target, kApp)) {
        const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
        entries.emplace_back(entry.key, entry.value.value_or("<none>"));
    }
    // The target's lines stay in place, with the new ones appended after them.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"C:\\Dir=X\\f.dll", "0"},
        {"C:\\keep", "0"},
        {"C:\\a=1\\b", "1"},
        {"C:\\run=it\\t.exe", "2,/opt=a /q=1"}};
    EXPECT_EQ(entries, expected);
    EXPECT_NE(LogText().find("C:\\x=2,y\\z=0 under section [" + std::string(kApp) + "] in file " + m_source +
                             ": the line would not read back as this item"),
              std::string::npos);

    CVnPtr<CCleanUp> target = Make(m_target.c_str());
    // Deleting by a case variant of an item containing '=' removes the target's line.
    ASSERT_EQ(target->AddEntry(kApp, "c:\\DIR=x\\F.DLL", nullptr), 0u);
    ASSERT_EQ(target->Commit(), 0u);
    // Three lines are left out of the four the section held.
    EXPECT_EQ(Lines(m_target, kApp).size(), 3u);
    // Removes the whole section, lines with '=' in their items included.
    EXPECT_EQ(target->DeleteAllEntries(kApp), 0u);
    EXPECT_TRUE(Lines(m_target, kApp).empty());
}

// The cleanup run starts these as SYSTEM from a folder of its own, where a bare or relative name
// would be looked for.
TEST_F(CleanUpList, AProgramToRunAfterTheRestartMustBeNamedByItsFullPath)
{
    const struct
    {
        const char* item;
        const char* value;
        DWORD result;
    } cases[] = {
        {"tool.exe", "2,/x", ERROR_BAD_PATHNAME},
        {"regsvr32.exe", "2,/s \"C:\\P\\a.dll\"", ERROR_BAD_PATHNAME},
        {"bin\\tool.exe", "2", ERROR_BAD_PATHNAME},
        {"\\bin\\tool.exe", "2,/x", ERROR_BAD_PATHNAME},
        {"C:tool.exe", "2,/x", ERROR_BAD_PATHNAME},
        {"C:\\P\\tool.exe", "2,/x", ERROR_SUCCESS},
        {"\\\\server\\share\\tool.exe", "2,/x", ERROR_SUCCESS},
        // Deletions are not started: their items are as the callers give them.
        {"rel\\file.txt", "0", ERROR_SUCCESS},
    };
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    for (const auto& c : cases)
        EXPECT_EQ(list->AddEntry(kApp, c.item, c.value), c.result) << c.item;
    EXPECT_EQ(list->Commit(), 0u);
    // The three accepted entries reach the file.
    EXPECT_EQ(Lines(m_private, kApp).size(), 3u);
    EXPECT_EQ(Value(m_private, kApp, "tool.exe"), "<none>");
    EXPECT_NE(LogText().find("..Could not create entry tool.exe=2,/x under section [" + std::string(kApp) +
                             "] in file " + m_private +
                             ": a program to run after the restart must be named by its full path"),
              std::string::npos);
}

TEST_F(CleanUpList, EachRegistrationGetsASectionOfItsOwnNamedAfterTheAppId)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // Two registrations of the same program, whose items differ only in case.
    EXPECT_EQ(list->AddEntry(kApp, "C:\\Windows\\system32\\regsvr32.exe", "2,/s \"C:\\P\\a.dll\""), 0u);
    EXPECT_EQ(list->AddEntry(kApp, "c:\\windows\\SYSTEM32\\RegSvr32.EXE", "2,/s \"C:\\P\\b.dll\""), 0u);
    EXPECT_EQ(list->Commit(), 0u);
    const std::vector<std::string> sections = Sections(m_private);
    ASSERT_EQ(sections.size(), 2u);
    std::vector<std::string> values;
    for (const std::string& section : sections) {
        // rfind at position 0 is a starts-with test: each section begins with the app id.
        ASSERT_EQ(section.rfind(kApp, 0), 0u) << section;
        const std::string suffix = section.substr(strlen(kApp));
        EXPECT_FALSE(suffix.empty());
        // What follows the app id is digits only.
        EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << section;
        values.push_back(Value(m_private, section.c_str(), "C:\\Windows\\system32\\regsvr32.exe"));
    }
    // Different values show that neither registration overwrote the other.
    EXPECT_NE(values[0], values[1]);
    // Neither of them lands in the plain app-id section.
    EXPECT_EQ(Lines(m_private, kApp).size(), 0u);
}

TEST_F(CleanUpList, DeleteAllEntriesWithdrawsOneSectionOnly)
{
    // The app's section, a section whose name is the app id with digits appended, and another
    // app's section.
    WriteBytes(m_private, std::string("[") + kApp + "]\r\nC:\\a=0\r\nC:\\b=1\r\nC:\\t.exe=2,/x=1\r\n[" +
                              kApp + "12345]\r\nregsvr32.exe=2,/s \"C:\\a.dll\"\r\n[" + kOther +
                              "]\r\nC:\\o=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());

    std::string before, after;
    ASSERT_TRUE(ReadBytes(m_private, before));
    // An unknown section leaves the file's bytes unchanged.
    EXPECT_EQ(list->DeleteAllEntries("{no-such-app}"), 0u);
    ASSERT_TRUE(ReadBytes(m_private, after));
    EXPECT_EQ(after, before);

    EXPECT_EQ(list->DeleteAllEntries(kApp), 0u);
    EXPECT_TRUE(Lines(m_private, kApp).empty());
    // The section whose name only begins with the app id is untouched.
    EXPECT_EQ(Value(m_private, (std::string(kApp) + "12345").c_str(), "regsvr32.exe"), "2,/s \"C:\\a.dll\"");
    EXPECT_EQ(Value(m_private, kOther, "C:\\o"), "0");

    // Null or empty section names are refused with 87.
    EXPECT_EQ(list->DeleteAllEntries(nullptr), 87u);
    EXPECT_EQ(list->DeleteAllEntries(""), 87u);
}

TEST_F(CleanUpList, DeleteAllEntriesOfAMissingFileHasNothingToDo)
{
    // With no file there is nothing to delete, and success is returned.
    EXPECT_EQ(Make(m_private.c_str())->DeleteAllEntries(kApp), 0u);
    // Nor is the missing file logged as an error.
    EXPECT_EQ(LogText().find("(Error) File " + m_private + " does not exist"), std::string::npos);
}

TEST_F(CleanUpList, DeleteAllEntriesWithdrawsASectionLargerThan32KB)
{
    // About 51,000 bytes in one section, followed by another section.
    WriteBytes(m_private, BigSection(kApp, 1500) + "[" + kOther + "]\r\nC:\\o=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // Confirms that all 1500 lines were read before deleting.
    ASSERT_EQ(Lines(m_private, kApp).size(), 1500u);
    EXPECT_EQ(list->DeleteAllEntries(kApp), 0u);
    EXPECT_TRUE(Lines(m_private, kApp).empty());
    // The section after the large one survives.
    EXPECT_EQ(Value(m_private, kOther, "C:\\o"), "0");
}

TEST_F(CleanUpList, MergeKeepsTheTargetsSectionsOverwritesCommonKeysAndKeepsValuesWithEquals)
{
    WriteBytes(m_target, std::string("[") + kOther + "]\r\nC:\\o=0\r\n[" + kApp +
                             "]\r\nC:\\common=0\r\nC:\\keep=1\r\n");
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\common=1\r\nC:\\t.exe=2,/opt=a=b /q\r\n");
    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    // A target-only section is kept.
    EXPECT_EQ(Value(m_target, kOther, "C:\\o"), "0");
    // A key in both takes the source's value.
    EXPECT_EQ(Value(m_target, kApp, "C:\\common"), "1");
    // A target-only key in a shared section stays.
    EXPECT_EQ(Value(m_target, kApp, "C:\\keep"), "1");
    // A value holding several '=' comes through whole.
    EXPECT_EQ(Value(m_target, kApp, "C:\\t.exe"), "2,/opt=a=b /q");
    // The merge leaves the source file in place.
    EXPECT_TRUE(VnPath::Exists(m_source));
}

TEST_F(CleanUpList, MergeCopiesManySectionsAndSectionsLargerThan32KBCompletely)
{
    std::string source;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        // Names end in 110 through 149, forty distinct sections.
        names.push_back("{6A1C2B3D-0000-4000-8000-0000000001" + std::to_string(10 + i) + "}");
        source += "[" + names.back() + "]\r\nC:\\Product" + std::to_string(i) + "=1\r\n";
    }
    source += BigSection(kApp, 1500);
    WriteBytes(m_source, source);
    WriteBytes(m_target, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");

    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    // 40 small sections plus the large one from the source, plus the target's own: 42.
    EXPECT_EQ(Sections(m_target).size(), 42u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Value(m_target, names[i].c_str(), ("C:\\Product" + std::to_string(i)).c_str()), "1")
            << names[i];
    // The large section is copied line for line.
    EXPECT_EQ(Lines(m_target, kApp), Lines(m_source, kApp));
    EXPECT_EQ(Value(m_target, kOther, "C:\\o"), "0");
}

TEST_F(CleanUpList, MergeRejectsMissingPathsAndReportsASourceWithoutSections)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    const char* s = m_source.c_str();
    const char* t = m_target.c_str();
    // A null or empty source or target is refused with 87.
    const std::pair<const char*, const char*> bad[] = {{nullptr, t}, {"", t}, {s, nullptr}, {s, ""}};
    for (const auto& [source, target] : bad)
        EXPECT_EQ(list->_MergeIniFiles(source, target), 87u);

    // Text with no section header.
    WriteBytes(m_source, "no section here\r\nC:\\x=0\r\n");
    // Nothing to merge still returns success, and no target is created.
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
    // A source line with no '='.
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\bare\r\n");
    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    EXPECT_EQ(Value(m_target, kApp, "C:\\bare"), "");
    EXPECT_EQ(Value(m_target, kApp, "C:\\other"), "0");
}

// The leaf name of the list mutex, used on its own and under the prefixes below.
constexpr const char* kListMutexLeaf = "8C6EBC6E4F149EBA360E4E1622A32001";

std::string ListMutex()
{
    // The engine's full name of the list mutex.
    return VnEngineObjectNames().FullName(kListMutexLeaf);
}

// Holds the cleanup mutex on a thread of its own: for a while, until told to let go, or until the
// thread ends without releasing it.
class MutexHolder
{
public:
    // Release lets go of the mutex before closing it; Abandon closes it while still owning it, so
    // the thread ends as its owner.
    enum class Ending
    {
        Release,
        Abandon
    };

    // Made as an engine makes it: Wine gives an object made without a descriptor no owner at all.
    explicit MutexHolder(DWORD holdMs, Ending ending = Ending::Release, std::string name = ListMutex())
    {
        // Manual-reset events: m_taken tells the constructor the mutex was taken, and m_stop ends
        // the hold early.
        m_taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, holdMs, ending, name] {
            CVnSecurityAttributes security(kVnSystemAndAdministratorsObject);
            // Requests the mutex as its first owner while creating it under the restricted
            // descriptor.
            HANDLE mutex = CreateMutexA(security.Get(), TRUE, name.c_str());
            SetEvent(m_taken);
            // Holds for holdMs, or until the destructor sets m_stop; INFINITE holds until then.
            WaitForSingleObject(m_stop, holdMs);
            // Set before the release, so Released() is true once the mutex is free.
            m_released = true;
            if (ending == Ending::Release)
                ReleaseMutex(mutex);
            CloseHandle(mutex);
        });
        // The constructor returns only after the thread has taken the mutex, or after 10 s.
        WaitForSingleObject(m_taken, 10000);
    }
    ~MutexHolder()
    {
        // Setting m_stop cuts any hold short, and join waits until the mutex is let go or
        // abandoned.
        SetEvent(m_stop);
        m_thread.join();
        CloseHandle(m_taken);
        CloseHandle(m_stop);
    }
    bool Released() const { return m_released; }

private:
    HANDLE m_taken;
    HANDLE m_stop;
    // Atomic because it is set by the holder's thread and read from the test's.
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// A merge used to go on without the lock after one second, over another process's merge.
TEST_F(CleanUpList, MergeWaitsForTheMutexAsLongAsItsHolderNeedsIt)
{
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    // Holds the mutex for 2.5 s.
    MutexHolder holder(2500);
    EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    // The merge finished only after the holder let go, so it waited rather than going on without
    // the lock.
    EXPECT_TRUE(holder.Released());
    EXPECT_EQ(Value(m_target, kApp, "C:\\a"), "0");
}

// The service in session 0 and engines in users' sessions meet at the engine's own mutex; earlier
// engines know the global or the session-local one. A holder of any keeps a merge waiting.
TEST_F(CleanUpList, MergeWaitsForTheEnginesAndTheEarlierMutexes)
{
    // The engine's full name, the Global one, and the session-local one.
    for (const std::string& name :
         {ListMutex(), "Global\\" + std::string(kListMutexLeaf), std::string(kListMutexLeaf)}) {
        WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
        MutexHolder holder(1500, MutexHolder::Ending::Release, name);
        EXPECT_EQ(Make(m_private.c_str())->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
        // Each name in turn kept the merge waiting until its holder released it.
        EXPECT_TRUE(holder.Released()) << name;
    }
}

// In session 0 any user could otherwise open the global mutex and hold every engine off the list.
// Wine keeps an object's descriptor but enforces none: the entries are read back.
TEST_F(CleanUpList, TheGlobalMutexOpensForSystemAndAdministratorsOnly)
{
    // Acquiring the list mutex, which makes the global object.
    CCleanUpMutex held(CLogger(), "test", "reading its access list");
    ASSERT_TRUE(held.Owned());
    // Opened only for READ_CONTROL, enough to read its access list.
    CHandle mutex(OpenMutexA(READ_CONTROL, FALSE, ListMutex().c_str()));
    ASSERT_TRUE(mutex);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // GetSecurityInfo allocates the descriptor; it is copied into a view before LocalFree releases
    // it.
    ASSERT_EQ(GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const VnTest::DescriptorView view = VnTest::ViewOf(descriptor);
    LocalFree(descriptor);
    std::vector<std::string> accounts;
    for (const VnTest::AceView& ace : view.aces)
        accounts.push_back(ace.sid);
    // Exactly two entries, SYSTEM then Administrators, in that order.
    EXPECT_EQ(accounts, (std::vector<std::string>{VnTest::kSystemSid, VnTest::kAdministratorsSid}));
}

// Any user can make the list mutex's names first. The engine's own name in its namespace (Wine has
// none: a prefix the squatter does not know stands for it) is not held off by them, and a
// session-local one that another account made is not waited on: the merge goes on at once.
TEST_F(CleanUpList, NamesOfTheListMutexAnotherAccountMadeHoldNoMergeOff)
{
    // Another account makes the Global and the session-local names first.
    VnTest::CNameSquatter squatter({"Global\\" + std::string(kListMutexLeaf), kListMutexLeaf});
    ASSERT_EQ(squatter.Made(), 2u);
    const ULONGLONG start = GetTickCount64();
    // The engine's name is put in a namespace made for this test, with the wait pair given to it.
    CCleanUpMutex own(CLogger(), "test", "merging", {10, 5000}, {},
                      CVnObjectNames("Global\\VnInstTestSpace_", true));
    EXPECT_TRUE(own.Owned());
    // Well under the larger wait value: nothing held it off.
    EXPECT_LT(GetTickCount64() - start, 2000u);
}

TEST_F(CleanUpList, AMergeNeverWaitsOnAnEarlierSessionMutexAnotherAccountMade)
{
    // Another account makes the session-local name first.
    VnTest::CNameSquatter squatter({kListMutexLeaf});
    WriteBytes(m_source, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // The same wait pair as the test above.
    list->SetMutexWait({10, 5000});
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(list->_MergeIniFiles(m_source.c_str(), m_target.c_str()), 0u);
    // The merge did not wait on the name another account made.
    EXPECT_LT(GetTickCount64() - start, 2000u);
    EXPECT_EQ(Value(m_target, kApp, "C:\\a"), "0");
    // The log says the earlier engines' mutex was not waited on.
    EXPECT_NE(LogText().find("Not waiting for mutex 8C6EBC6E4F149EBA360E4E1622A32001 of earlier engines"),
              std::string::npos);
}

// Where the engine's own name is in Global\ (no namespace), one another account made stops the
// merge at once and keeps the private list, with a line naming the object.
TEST_F(CleanUpList, WithoutANamespaceAListMutexAnotherAccountMadeFailsTheMergeAtOnce)
{
    // Skipped where the system gives the engine a private namespace.
    if (VnEngineObjectNames().IsPrivate())
        GTEST_SKIP() << "the system has private namespaces";
    // Another account makes the engine's own name first.
    VnTest::CNameSquatter squatter({ListMutex()});
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    list->SetMutexWait({10, 5000});
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    const ULONGLONG start = GetTickCount64();
    // Fails at once with ERROR_ACCESS_DENIED rather than waiting.
    EXPECT_EQ(list->CopyCleanupToInstaller(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_LT(GetTickCount64() - start, 2000u);
    // The list stays private, with its entry.
    EXPECT_EQ(list->WorkFile(), m_private);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a"), "0");
    // The log names the object and the account that made it.
    EXPECT_NE(LogText().find("The mutex " + ListMutex() + " is not the engine's: " + ListMutex() +
                             " exists and it is owned by S-1-5-21-1111-2222-3333-1001"),
              std::string::npos);
}

TEST_F(CleanUpList, AnAbandonedMutexCountsAsAcquired)
{
    // The mutex outlives its owner only while someone else has it open.
    CVnSecurityAttributes security(kVnSystemAndAdministratorsObject);
    // Opened without taking ownership, only to keep the mutex alive.
    HANDLE open = CreateMutexA(security.Get(), FALSE, ListMutex().c_str());
    {
        // The holder's thread ends owning the mutex as soon as it is destroyed at the end of this
        // scope.
        MutexHolder died(0, MutexHolder::Ending::Abandon);
    }
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // A short wait is enough, since the abandoned mutex is free to take.
    list->SetMutexWait({50, 100});
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    // The merge goes on with an abandoned mutex.
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");
    CloseHandle(open);
}

TEST_F(CleanUpList, AMergeThatCannotGetTheMutexGivesUpAndKeepsThePrivateList)
{
    // An existing machine-wide list, whose bytes must survive the failed merge.
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    std::string machineBefore;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineBefore));
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // A bound shorter than the holder's hold.
    list->SetMutexWait({100, 300});
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);

    // Holds with no time limit, until its destructor runs at the end of the test.
    MutexHolder holder(INFINITE);
    // The merge gives up with ERROR_TIMEOUT.
    EXPECT_EQ(list->CopyCleanupToInstaller(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_FALSE(holder.Released());
    // The list keeps working on its private file, with its entry.
    EXPECT_EQ(list->WorkFile(), m_private);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a"), "0");
    std::string machineAfter;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineAfter));
    // The machine-wide list is unchanged.
    EXPECT_EQ(machineAfter, machineBefore);
    const std::string log = LogText();
    EXPECT_NE(log.find("(Error) ..Another VnInst process has held mutex"), std::string::npos);
    EXPECT_NE(log.find("(Error) ..Could not gain ownership of mutex"), std::string::npos);
    EXPECT_NE(log.find("Keeping " + m_private + " as cleanup workfile"), std::string::npos);
}

// Opens a list without sharing it, as a scanner or a backup agent does, until told to let go or for a
// while.
class ListHolder
{
public:
    // Opened for reading with no sharing, so every other open of the file fails until the handle
    // is closed.
    ListHolder(const std::string& path, DWORD holdMs)
        : m_file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)),
          m_stop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        // Records whether the open succeeded, before the thread starts.
        m_held = m_file.Valid();
        m_thread = std::thread([this, holdMs] {
            // Waits holdMs, or until the destructor sets the stop event.
            WaitForSingleObject(m_stop.Get(), holdMs);
            m_released = true;
            // Closing the handle is what frees the file to others.
            m_file.Reset();
        });
    }
    ~ListHolder()
    {
        // Ends any hold at once and waits for the thread to close the file.
        SetEvent(m_stop.Get());
        m_thread.join();
    }
    bool Held() const { return m_held; }
    bool Released() const { return m_released; }

private:
    CHandle m_file;
    CHandle m_stop;
    bool m_held = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

TEST_F(CleanUpList, AMergeWaitsOutAListAnotherProcessHoldsOpenForAMoment)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    // Held for 300 ms, shorter than the merge will wait.
    ListHolder holder(m_installerIni, 300);
    ASSERT_TRUE(holder.Held());

    // The merge waits the hold out and succeeds.
    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);

    EXPECT_TRUE(holder.Released());
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\o"), "0");
    // The work file moves to the machine-wide list.
    EXPECT_EQ(list->WorkFile(), m_installerIni);
}

// Held beyond the bound of the list's mutex (shortened here), as a hung holder of the mutex would be.
TEST_F(CleanUpList, AListHeldOpenBeyondTheBoundEndsTheMergeWithRetryLater)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    std::string machineBefore;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineBefore));
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    // A bound of 300 ms, shorter than the hold.
    list->SetMutexWait({10, 300});
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    {
        ListHolder holder(m_installerIni, INFINITE);
        ASSERT_TRUE(holder.Held());
        // Ends with ERROR_INSTALL_ALREADY_RUNNING while the list stays held.
        EXPECT_EQ(list->CopyCleanupToInstaller(), static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING));
        EXPECT_FALSE(holder.Released());
    }
    // The private list stays the work file, with its entry.
    EXPECT_EQ(list->WorkFile(), m_private);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a"), "0");
    std::string machineAfter;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineAfter));
    // The machine-wide list's bytes are unchanged.
    EXPECT_EQ(machineAfter, machineBefore);
    EXPECT_NE(LogText().find("stayed open in another process"), std::string::npos);
}

// The private file is never moved into place: it would keep whatever access list it was made with.
// The machine-wide list is written anew, with the same bytes.
TEST_F(CleanUpList, CopyWritesANewMachineWideListWhenThereIsNone)
{
    const std::string folder = CommonFilesPath("Varnex\\Installer");
    // Removes the folders, if empty, so the copy must make them.
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(CommonFilesPath("Varnex").c_str());
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\t.exe", "2,/x=1"), 0u);
    ASSERT_EQ(list->Commit(), 0u);
    std::string before;
    ASSERT_TRUE(ReadBytes(m_private, before));
    // The private file's identity before the copy.
    const ULONGLONG privateId = FileId(m_private);

    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    // The private file is gone after the copy.
    EXPECT_FALSE(VnPath::Exists(m_private));
    std::string after;
    ASSERT_TRUE(ReadBytes(m_installerIni, after));
    // The machine-wide list has the private list's bytes.
    EXPECT_EQ(after, before);
    // A different identity shows it was written anew rather than moved.
    EXPECT_NE(FileId(m_installerIni), privateId);
    EXPECT_EQ(list->WorkFile(), m_installerIni);

    // Later entries go to the machine-wide list, now the work file.
    EXPECT_EQ(list->AddEntry(kApp, "C:\\later", "1"), 0u);
    EXPECT_EQ(list->Commit(), 0u);
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\later"), "1");
}

TEST_F(CleanUpList, CopyMergesIntoAnExistingListAndThenDeletesThePrivateFile)
{
    // An existing machine-wide list with another app's section and an older value of C:\a.
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n[" + kApp + "]\r\nC:\\a=0\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "1"), 0u);
    ASSERT_EQ(list->AddEntry(kApp, "C:\\b", "0"), 0u);

    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    // After the merge the private file is deleted and the machine-wide list is the work file.
    EXPECT_FALSE(VnPath::Exists(m_private));
    EXPECT_EQ(list->WorkFile(), m_installerIni);
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\o"), "0");
    // The private list's value replaces the older one.
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "1");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\b"), "0");
}

TEST_F(CleanUpList, CopyLeavesTheMachineWideListItselfAloneAndReportsAMissingFile)
{
    // Turned on so the warning below is logged.
    VnLogSettings::SetFullLogging(true);
    CVnPtr<CCleanUp> machine = Make(nullptr);
    ASSERT_EQ(machine->AddEntry(kApp, "C:\\a", "0"), 0u);
    // A list bound to the machine-wide list copies nothing onto itself and still succeeds.
    EXPECT_EQ(machine->CopyCleanupToInstaller(), 0u);
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");

    // Nothing recorded is nothing lost.
    CVnPtr<CCleanUp> empty = Make(m_private.c_str());
    EXPECT_EQ(empty->CopyCleanupToInstaller(), 0u);
    // And its work file stays where it was.
    EXPECT_EQ(empty->WorkFile(), m_private);
    const std::string log = LogText();
    EXPECT_NE(log.find("(Warning) File " + m_installerIni + " is already at the destination location (" +
                       m_installerIni + "). Not doing anything"),
              std::string::npos);
    EXPECT_NE(log.find("File " + m_private + " does not exist. Nothing to copy over"), std::string::npos);
}

// Another process reading the list without sharing deletion keeps it from being replaced.
TEST_F(CleanUpList, CopyKeepsThePrivateFileWhenTheMachineWideListCannotBeReplaced)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    std::string machineBefore;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineBefore));
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    // Shares only reading, so the list can be neither written to nor deleted while open.
    HANDLE reader = CreateFileA(m_installerIni.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    const DWORD result = list->CopyCleanupToInstaller();
    // Closed before the checks so they can read the file.
    CloseHandle(reader);
    EXPECT_NE(result, 0u);
    // The private list stays the work file, with its entry.
    EXPECT_EQ(list->WorkFile(), m_private);
    EXPECT_EQ(Value(m_private, kApp, "C:\\a"), "0");
    std::string machineAfter;
    ASSERT_TRUE(ReadBytes(m_installerIni, machineAfter));
    EXPECT_EQ(machineAfter, machineBefore);
    const std::string log = LogText();
    EXPECT_NE(log.find("(Error) ..Could not replace " + m_installerIni + " with " + m_installerIni + ".new"),
              std::string::npos);
    // The failed replacement leaves no ".new" behind.
    EXPECT_FALSE(VnPath::Exists(m_installerIni + ".new"));
    EXPECT_NE(log.find("Keeping " + m_private + " as cleanup workfile"), std::string::npos);
}

// Windows refuses writes to a read-only list and takes the path of the test above. Wine, running
// as root here, writes through the attribute. Either way no entry may be lost.
TEST_F(CleanUpList, CopyToAReadOnlyMachineWideListLosesNoEntry)
{
    WriteBytes(m_installerIni, std::string("[") + kOther + "]\r\nC:\\o=0\r\n");
    // Marks the machine-wide list read-only.
    ASSERT_TRUE(SetFileAttributesA(m_installerIni.c_str(), FILE_ATTRIBUTE_READONLY));
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);

    const DWORD result = list->CopyCleanupToInstaller();
    // Whichever way the copy went, the work file says where the entry is.
    EXPECT_EQ(list->WorkFile(), result == ERROR_SUCCESS ? m_installerIni : m_private);
    // The entry is in that file.
    EXPECT_EQ(Value(list->WorkFile(), kApp, "C:\\a"), "0");
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\o"), "0");
}

// A reader of the private file does not keep its entries from the list.
TEST_F(CleanUpList, AHeldPrivateFileStillReachesTheList)
{
    CVnPtr<CCleanUp> list = Make(m_private.c_str());
    ASSERT_EQ(list->AddEntry(kApp, "C:\\a", "0"), 0u);
    ASSERT_EQ(list->AddEntry(kOther, "C:\\t.exe", "2,/x=1"), 0u);
    ASSERT_EQ(list->Commit(), 0u);
    // Shares reading and writing but not deletion.
    HANDLE reader = CreateFileA(m_private.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    const DWORD result = list->CopyCleanupToInstaller();
    CloseHandle(reader);
    // The copy still succeeds and both entries reach the machine-wide list.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(list->WorkFile(), m_installerIni);
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "0");
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\t.exe"), "2,/x=1");
}

TEST_F(CleanUpList, MalformedListsNeverLoseTheEntriesOfOtherSections)
{
    // Junk bytes with embedded nulls and lines without '='.
    const char kJunk[] = "\x01\x02\xfe garbage \xff\r\nline without equals\r\n\0\0binary\0\r\n";
    // Built with an explicit length so the embedded nulls are kept; the -1 drops only the array's
    // final terminator.
    const std::string junk(kJunk, sizeof(kJunk) - 1);
    // Junk before and between the machine-wide list's sections.
    WriteBytes(m_installerIni, junk + "[" + kOther + "]\r\nC:\\keep=1\r\nbare line\r\n" + junk + "[" + kApp +
                                   "]\r\nC:\\old=0\r\n");
    // Junk inside the private list's only section.
    WriteBytes(m_private, junk + "[" + kApp + "]\r\n" + junk + "C:\\new=2,/q\r\n");
    CVnPtr<CCleanUp> list = Make(m_private.c_str());

    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    // Every readable entry of both files survives.
    EXPECT_EQ(Value(m_installerIni, kOther, "C:\\keep"), "1");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\old"), "0");
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\new"), "2,/q");

    // A private list of junk only, with no section.
    WriteBytes(m_private, junk);
    CVnPtr<CCleanUp> junkList = Make(m_private.c_str());
    // Copying it succeeds, changes nothing, and logs an error.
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
    // Nothing of the deleted list is answered from the cache.
    EXPECT_EQ(Value(m_installerIni, kApp, "C:\\a"), "<none>") << "nothing of it stays cached";
    // Deleting a list that is gone succeeds.
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 0u);

    WriteBytes(m_installerIni, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    ASSERT_TRUE(SetFileAttributesA(m_installerIni.c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only list cannot be deleted: 5 is ERROR_ACCESS_DENIED, and the list stays.
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 5u);
    EXPECT_TRUE(VnPath::Exists(m_installerIni));
    EXPECT_NE(LogText().find("(Error) Unable to delete cleanup ini at " + m_installerIni + ". Error 5"),
              std::string::npos);
}

TEST_F(CleanUpList, NullListRecordsNothingAndReportsSuccess)
{
    WriteBytes(m_installerIni, std::string("[") + kApp + "]\r\nC:\\a=0\r\n");
    // The null list, which writes no file.
    CVnPtr<CCleanUp> list(new CCleanUpNULL());
    EXPECT_EQ(list->AddEntry(kApp, "C:\\b", "0"), 0u);
    // Every call succeeds, even one with null arguments.
    EXPECT_EQ(list->AddEntry(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(list->DeleteAllEntries(kApp), 0u);
    EXPECT_EQ(list->CopyCleanupToInstaller(), 0u);
    EXPECT_EQ(list->DeleteCleanupFromInstaller(), 0u);
    // The machine-wide list still holds only its own line.
    EXPECT_EQ(Lines(m_installerIni, kApp), std::vector<std::string>{"C:\\a=0"});
}

} // namespace
