/*
 * Exercises the installer's file log end to end on the real machine. Each test opens logs under
 * the "unitlog" sub-name in the common application-data log folder and writes through them. It
 * then reads back the files and the HKLM rotation index and checks their exact bytes. CTestLog
 * fixes the clock and the background-mode answer and records thread-mode switches, so every line
 * carries the same stamp. The InstallerLog fixture notes which shared registry keys already
 * existed, removes this suite's own files and keys before and after each test, and deletes only
 * the parent keys it made itself. Most tests release the log inside an inner block before they
 * read its file.
 */
#include "log/LogSettings.h"
#include "log/Logger.h"
#include "log/VnFileLogImpl.h"
#include "platform/OsInfo.h"
#include "platform/ProcAddress.h"
#include "platform/ShellFolders.h"
#include "platform/SecurityAttributes.h"
#include "platform/VnRefCount.h"
#include "support/SecurityView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test writes under its own sub-name, so it has its own files and rotation key and never
// meets the logs of suites running beside it on the same machine.
constexpr char kSub[] = "unitlog";
// These keys live under HKLM and are always opened in the 32-bit registry view. Each key is the
// parent of the next. The ResultLog key under kSubKey holds the ~LastLogIdx rotation value that
// this suite stores and reads back.
constexpr char kVendorKey[] = "SOFTWARE\\Varnex";
constexpr char kInstallerKey[] = "SOFTWARE\\Varnex\\Installer";
constexpr char kLogsKey[] = "SOFTWARE\\Varnex\\Installer\\Logs";
constexpr char kGlobalResultLogKey[] = "SOFTWARE\\Varnex\\Installer\\Logs\\ResultLog";
constexpr char kSubKey[] = "SOFTWARE\\Varnex\\Installer\\Logs\\unitlog";
constexpr char kResultLogKey[] = "SOFTWARE\\Varnex\\Installer\\Logs\\unitlog\\ResultLog";
// This is the name handed to CLogger. Its files are not found through LogFile but by this prefix,
// and RemoveOwn deletes them by the same prefix.
constexpr char kLoggerLogName[] = "VnLogTestLogger";

std::string LogFolder()
{
    std::string path;
    EXPECT_TRUE(GetCommonAppDataPath(path, true));
    return path + "\\Varnex\\VNLOGS\\VnInst";
}

// Builds the path of one rotation file, with the index always padded to three digits:
// LogFile("Common", 9) gives <folder>\Common_unitlog009.log.
std::string LogFile(const char* logName, unsigned index)
{
    char name[64];
    snprintf(name, sizeof(name), "\\%s_%s%03u.log", logName, kSub, index);
    return LogFolder() + name;
}

// Returns the whole file as bytes, or an empty string when the file cannot be opened, so a missing
// file compares equal to "".
std::string ReadAll(const std::string& path)
{
    std::string content;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            content.append(buffer, n);
        fclose(f);
    }
    return content;
}

// Replaces the file's contents with the given bytes. The ASSERT returns only from this helper, so
// the calling test carries on after a failure.
void WriteAll(const std::string& path, const std::string& content)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes every entry in the log folder that matches the wildcard. Directories are removed too,
// because one test puts a folder where a log file belongs; RemoveDirectoryA succeeds only on an
// empty one.
void DeleteMatching(const std::string& pattern)
{
    WIN32_FIND_DATAA data;
    CFindHandle find(FindFirstFileA((LogFolder() + "\\" + pattern).c_str(), &data));
    if (!find)
        return;
    do {
        const std::string path = LogFolder() + "\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveDirectoryA(path.c_str());
        else
            DeleteFileA(path.c_str());
    } while (FindNextFileA(find.Get(), &data));
}

// Path of the first match in the log folder, or an empty string when nothing matches.
std::string FindOne(const std::string& pattern)
{
    WIN32_FIND_DATAA data;
    CFindHandle find(FindFirstFileA((LogFolder() + "\\" + pattern).c_str(), &data));
    return find ? LogFolder() + "\\" + data.cFileName : std::string();
}

bool KeyExists(const char* path)
{
    CHKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) == ERROR_SUCCESS;
}

// RegDeleteKeyExA removes only a key that has no subkeys, so callers must delete children before
// parents. Failures are ignored.
void DeleteKey(const char* path)
{
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
}

// Creates the ResultLog key if needed and writes ~LastLogIdx with the given type and raw bytes, so
// tests can store both valid and wrongly typed indexes.
void SetIndexValue(DWORD type, const void* data, DWORD size)
{
    CHKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kResultLogKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.Put(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key.Get(), "~LastLogIdx", 0, type, static_cast<const BYTE*>(data), size);
}

// The stored rotation index. It is nullopt when the key or the value is missing, or when the value
// is not a REG_DWORD.
std::optional<DWORD> StoredIndex()
{
    CHKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResultLogKey, 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExA(key.Get(), "~LastLogIdx", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// ntdll exports wine_get_version only under Wine, so finding it tells the two apart.
bool RunningOnWine()
{
    using WineVersionFn = const char*(CDECL*)();
    return GetProc<WineVersionFn>(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// A log whose clock and background-mode switch the test controls.
class CTestLog : public CVnFileLog
{
public:
    using CVnFileLog::CVnFileLog;

    // The fields are year, month, day of week, day, hour, minute, second and milliseconds: March 7
    // 2024 at 14:05:09, which the log prints as 03/07/2024 02:05:09 PM.
    SYSTEMTIME clock{2024, 3, 4, 7, 14, 5, 9, 0};
    bool inBackground = false;
    BOOL leaveBackgroundResult = FALSE;
    // Every mode passed to SetThreadMode, in call order.
    std::vector<int> modes;

protected:
    SYSTEMTIME LocalTime() const override { return clock; }
    bool ThreadInBackground() const override { return inBackground; }
    BOOL SetThreadMode(int mode) override
    {
        modes.push_back(mode);
        // Leaving background mode reports leaveBackgroundResult; entering it always succeeds.
        return mode == THREAD_MODE_BACKGROUND_END ? leaveBackgroundResult : TRUE;
    }
};

// Opens a new CTestLog as the "Installer" app under kSub. The returned pointer holds the only
// reference, so a temporary from this call is released at the end of its statement.
CVnPtr<CTestLog> OpenTestLog(BOOL fullLogs, const char* logName = "Common")
{
    CVnPtr<CTestLog> log(new CTestLog(fullLogs));
    EXPECT_EQ(log->Open("Installer", logName, kSub), ERROR_SUCCESS);
    return log;
}

class InstallerLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remember which shared keys existed, so TearDown leaves other suites' keys in place.
        m_vendorExisted = KeyExists(kVendorKey);
        m_installerExisted = KeyExists(kInstallerKey);
        m_logsExisted = KeyExists(kLogsKey);
        m_globalResultLogExisted = KeyExists(kGlobalResultLogKey);
        RemoveOwn();
        CHKey vendor;
        // The vendor key is made for every test because the rotation index is stored only when
        // this key exists; the vendor-key test removes it to show the other path.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, nullptr, 0, KEY_READ | KEY_WOW64_32KEY,
                                  nullptr, vendor.Put(), nullptr),
                  ERROR_SUCCESS);
    }

    void TearDown() override
    {
        // This suite's own files and keys go first, then the parents from the innermost out, since
        // a key that still has subkeys cannot be deleted.
        RemoveOwn();
        if (!m_globalResultLogExisted)
            DeleteKey(kGlobalResultLogKey);
        if (!m_logsExisted)
            DeleteKey(kLogsKey);
        if (!m_installerExisted)
            DeleteKey(kInstallerKey);
        if (!m_vendorExisted)
            DeleteKey(kVendorKey);
    }

    static void RemoveOwn()
    {
        DeleteMatching(std::string("*_") + kSub + "*.log");
        DeleteMatching(std::string(kLoggerLogName) + "*.log");
        DeleteKey(kResultLogKey);
        DeleteKey(kSubKey);
    }

    bool m_vendorExisted = false;
    bool m_installerExisted = false;
    bool m_logsExisted = false;
    bool m_globalResultLogExisted = false;
};

TEST_F(InstallerLog, CreateLogChecksItsArguments)
{
    struct Case
    {
        const char* app;
        const char* log;
        const char* sub;
        bool out;
    };
    // Each row has exactly one bad argument: a null or empty app or log name, an empty sub-name,
    // or a null out pointer. Every row must give 87 and leave the out pointer null.
    const Case cases[] = {
        {"Installer", "Common", nullptr, false}, {nullptr, "Common", nullptr, true},
        {"", "Common", nullptr, true},           {"Installer", nullptr, nullptr, true},
        {"Installer", "", nullptr, true},        {"Installer", "Common", "", true},
    };
    for (const Case& c : cases) {
        CVnFileLog* log = nullptr;
        EXPECT_EQ(CreateLog(c.app, c.log, c.sub, TRUE, c.out ? &log : nullptr), 87u)
            << (c.app ? c.app : "null") << "/" << (c.log ? c.log : "null") << "/" << (c.sub ? c.sub : "null");
        EXPECT_EQ(log, nullptr);
    }

    CVnFileLog* log = nullptr;
    ASSERT_EQ(CreateLog("Installer", "Common", kSub, TRUE, &log), 0u);
    ASSERT_NE(log, nullptr);
    // CreateLog hands back one reference, so AddRef gives 2 and the second Release brings the
    // count to 0.
    EXPECT_EQ(log->AddRef(), 2);
    EXPECT_EQ(log->Release(), 1);
    EXPECT_EQ(log->Release(), 0);
}

// An earlier engine made the folder with the entries it inherited from ProgramData, where users
// create: opening a log gives it the engine's own list again (Wine shows the difference as the
// Everyone entry), and what the log writes goes into it.
TEST_F(InstallerLog, TheLogFolderAsFoundGetsTheEnginesListAgain)
{
    // Makes sure the folder exists before its list is replaced.
    OpenTestLog(TRUE);
    CVnSecurityAttributes open("D:(A;OICI;FA;;;WD)");
    ASSERT_TRUE(open.Get());
    // The folder is the machine's: a suite running beside this one may give it the engine's list back
    // in between, so the opened list is set until it is seen.
    bool opened = false;
    for (int tries = 0; tries < 20 && !opened; ++tries) {
        ASSERT_TRUE(SetFileSecurityA(LogFolder().c_str(), DACL_SECURITY_INFORMATION,
                                     open.Get()->lpSecurityDescriptor));
        opened = VnTest::ViewOfPath(LogFolder()).Grants(VnTest::kEveryoneSid);
    }
    ASSERT_TRUE(opened);

    // Opening again must restore the engine's own list.
    CVnPtr<CTestLog> log = OpenTestLog(TRUE);
    EXPECT_EQ(log->Write(VNLOG_ERROR, "kept"), 0u);

    EXPECT_FALSE(VnTest::ViewOfPath(LogFolder()).Grants(VnTest::kEveryoneSid));
    EXPECT_TRUE(VnTest::ViewOfPath(LogFolder()).Grants(VnTest::kSystemSid));
    EXPECT_NE(ReadAll(LogFile("Common", 0)).find("kept"), std::string::npos);
}

TEST_F(InstallerLog, OpenAndCloseReportTheirStateTwice)
{
    CVnPtr<CVnFileLog> log;
    ASSERT_EQ(CreateLog("Installer", "Common", kSub, TRUE, log.Put()), 0u);
    // CreateLog left the log open, so a second Open is refused.
    EXPECT_EQ(log->Open("Installer", "Common", kSub), VNLOG_ERROR_ALREADY_OPEN);
    EXPECT_EQ(log->Close(), 0u);
    EXPECT_EQ(log->Close(), VNLOG_ERROR_NOT_OPEN);
    EXPECT_EQ(log->Write(VNLOG_ERROR, "closed"), VNLOG_ERROR_NOT_OPEN);
    // A refused Open leaves the log closed, and the next valid Open switches to a different log
    // name.
    EXPECT_EQ(log->Open(nullptr, "Common", kSub), 87u);
    EXPECT_EQ(log->Open("Installer", "Other", kSub), 0u);
    EXPECT_EQ(log->Write(VNLOG_ERROR, "reopened"), 0u);
    // Opening Common produced no file: a log file appears only on its first write.
    EXPECT_FALSE(Exists(LogFile("Common", 0)));
    EXPECT_NE(ReadAll(LogFile("Other", 0)).find("(Error) reopened\r\n"), std::string::npos);
}

TEST_F(InstallerLog, FilterPassesWarningsAndDetailsOnlyWithFullLogging)
{
    const std::string prefix = "03/07/2024 02:05:09 PM -- ";
    for (BOOL full : {FALSE, TRUE}) {
        {
            CVnPtr<CTestLog> log = OpenTestLog(full);
            // Without full logging, detail and warning lines are refused with 87 and nothing is
            // written. Empty text is refused at every level, whatever the logging mode.
            EXPECT_EQ(log->Write(VNLOG_DETAIL, "d"), full ? 0u : 87u);
            EXPECT_EQ(log->Write(VNLOG_WARNING, "w"), full ? 0u : 87u);
            EXPECT_EQ(log->Write(VNLOG_ERROR, "e"), 0u);
            EXPECT_EQ(log->Write(VNLOG_CRITICAL, "c"), 0u);
            EXPECT_EQ(log->Write(VNLOG_CRITICAL, ""), 87u);
        }
        const std::string passed = prefix + "(Error) e\r\n" + prefix + "(Critical) c\r\n";
        // Detail lines carry no level tag; the other levels carry theirs in parentheses after the
        // separator.
        const std::string expected = full ? prefix + "d\r\n" + prefix + "(Warning) w\r\n" + passed : passed;
        EXPECT_EQ(ReadAll(LogFile("Common", 0)), expected) << "full logging " << full;
        DeleteFileA(LogFile("Common", 0).c_str());
    }
}

TEST_F(InstallerLog, LineShapes)
{
    struct Case
    {
        std::vector<const char*> scriptPaths;
        std::vector<const char*> appIds;
        DWORD level;
        const char* text;
        const char* afterStamp;
    };
    const char* const stamp = "03/07/2024 02:05:09 PM";
    // Only the first non-null script name and app ID are kept, and the script is reduced to its
    // file name. Percent signs are written as they are. Text that ends with its own line break
    // gets no \r\n added, so "own end\n" keeps just \n.
    const Case cases[] = {
        {{}, {}, VNLOG_ERROR, "x", " -- (Error) x\r\n"},
        {{nullptr, "C:\\dir\\s%s%d.inf", "C:\\later.inf"},
         {},
         VNLOG_ERROR,
         "x",
         " [s%s%d.inf] -- (Error) x\r\n"},
        {{}, {nullptr, "{a%n}", "{b}"}, VNLOG_ERROR, "x", " [{a%n}] -- (Error) x\r\n"},
        {{"setup.inf"}, {"{app}"}, VNLOG_ERROR, "x", " [setup.inf, {app}] -- (Error) x\r\n"},
        {{}, {}, VNLOG_DETAIL, "\r\n", " -- \r\n"},
        {{}, {}, VNLOG_WARNING, "own end\n", " -- (Warning) own end\n"},
    };
    for (const Case& c : cases) {
        {
            CVnPtr<CTestLog> log = OpenTestLog(TRUE);
            for (const char* path : c.scriptPaths)
                log->SetScriptName(path);
            for (const char* appId : c.appIds)
                log->SetAppId(appId);
            EXPECT_EQ(log->Write(c.level, c.text), 0u);
        }
        EXPECT_EQ(ReadAll(LogFile("Common", 0)), stamp + std::string(c.afterStamp));
        DeleteFileA(LogFile("Common", 0).c_str());
    }
}

TEST_F(InstallerLog, VeryLongNamesAreWrittenWhole)
{
    // Each name is 600 characters long, so the bracket part alone passes 1200 characters and must
    // still not be cut.
    const std::string script(600, 's'), appId(600, 'a');
    {
        CVnPtr<CTestLog> log = OpenTestLog(FALSE);
        log->SetScriptName(script.c_str());
        log->SetAppId(appId.c_str());
        EXPECT_EQ(log->LogError("x"), 0u);
    }
    EXPECT_EQ(ReadAll(LogFile("Common", 0)),
              "03/07/2024 02:05:09 PM [" + script + ", " + appId + "] -- (Error) x\r\n");
}

TEST_F(InstallerLog, HoursUseTheTwelveHourClock)
{
    struct Case
    {
        WORD hour;
        WORD minute;
        const char* shown;
    };
    // The midnight hour shows as 12 AM and noon as 12 PM. Hours 13 to 23 lose 12, so hour 13 gives
    // 01 PM.
    const Case cases[] = {
        {0, 15, "12:15:09 AM"},  {1, 0, "01:00:09 AM"},  {11, 59, "11:59:09 AM"},
        {12, 30, "12:30:09 PM"}, {13, 5, "01:05:09 PM"}, {23, 0, "11:00:09 PM"},
    };
    for (const Case& c : cases) {
        {
            CVnPtr<CTestLog> log = OpenTestLog(FALSE);
            log->clock.wHour = c.hour;
            log->clock.wMinute = c.minute;
            EXPECT_EQ(log->LogError("x"), 0u);
        }
        EXPECT_EQ(ReadAll(LogFile("Common", 0)), std::string("03/07/2024 ") + c.shown + " -- (Error) x\r\n");
        DeleteFileA(LogFile("Common", 0).c_str());
    }
}

TEST_F(InstallerLog, FirstWriteChoosesTheFileByTheStoredIndex)
{
    // Marks that no usable DWORD index is stored after the write.
    const DWORD none = ~0u;
    struct Case
    {
        const char* name;
        DWORD type;
        DWORD stored;
        std::vector<std::pair<unsigned, size_t>> files;
        unsigned written;
        bool appended;
        DWORD storedAfter;
    };
    // A file of 51200 bytes counts as full, while 51199 still has room. A full current file moves
    // the write to the next index, with 009 wrapping to 000, and the file moved to is emptied
    // first. An index above the range starts again at 000. A missing or wrongly typed value leaves
    // no DWORD index behind, and the write appends to 000.
    const Case cases[] = {
        {"full 009 wraps to 000", REG_DWORD, 9, {{9, 51200}, {0, 100}}, 0, false, 0},
        {"out of range", REG_DWORD, 25, {{0, 100}}, 0, false, 0},
        {"room left", REG_DWORD, 4, {{4, 51199}}, 4, true, 4},
        {"missing file", REG_DWORD, 4, {}, 4, false, 4},
        {"full moves on", REG_DWORD, 4, {{4, 51200}, {5, 100}}, 5, false, 5},
        {"wrong type", REG_SZ, '5', {{0, 100}}, 0, true, none},
        {"no value", REG_NONE, 0, {{0, 100}}, 0, true, none},
    };
    for (const Case& c : cases) {
        RemoveOwn();
        if (c.type != REG_NONE)
            SetIndexValue(c.type, &c.stored, c.type == REG_SZ ? 2 : 4);
        for (const auto& [index, size] : c.files)
            WriteAll(LogFile("Common", index), std::string(size, 'o'));
        // Read before the log opens, so an appended result can be compared with what was there
        // before.
        const std::string old = ReadAll(LogFile("Common", c.written));
        {
            CVnPtr<CTestLog> log = OpenTestLog(FALSE);
            EXPECT_EQ(log->LogError("new"), 0u) << c.name;
        }
        const std::string line = "03/07/2024 02:05:09 PM -- (Error) new\r\n";
        EXPECT_EQ(ReadAll(LogFile("Common", c.written)), (c.appended ? old : "") + line) << c.name;
        EXPECT_EQ(StoredIndex().value_or(none), c.storedAfter) << c.name;
        // No file other than the one written may change size.
        for (const auto& [index, size] : c.files) {
            if (index != c.written) {
                EXPECT_EQ(ReadAll(LogFile("Common", index)).size(), size) << c.name << " touched " << index;
            }
        }
    }
}

TEST_F(InstallerLog, TheIndexIsSharedByAllLogNames)
{
    const DWORD nine = 9;
    SetIndexValue(REG_DWORD, &nine, 4);
    WriteAll(LogFile("Common", 9), std::string(51200, 'o'));
    WriteAll(LogFile("Other", 0), std::string(100, 'o'));
    // The full 009 of Common wraps the index, which is shared by all log names, to 0.
    OpenTestLog(FALSE)->LogError("common");
    EXPECT_EQ(StoredIndex(), 0u);
    // Other then follows that same index and appends to its own 000, which still has room.
    OpenTestLog(FALSE, "Other")->LogError("other");
    EXPECT_EQ(ReadAll(LogFile("Other", 0)),
              std::string(100, 'o') + "03/07/2024 02:05:09 PM -- (Error) other\r\n");
    EXPECT_EQ(StoredIndex(), 0u);
}

TEST_F(InstallerLog, WithoutTheVendorKeyNothingIsStoredAndFilesFillUp)
{
    if (m_vendorExisted)
        GTEST_SKIP() << "another suite holds HKLM\\SOFTWARE\\Varnex";
    // Without the vendor key the log keeps no index, and each object starts from 000.
    DeleteKey(kVendorKey);
    WriteAll(LogFile("Common", 0), std::string(100, 'o'));
    OpenTestLog(FALSE)->LogError("first");
    const std::string line = "03/07/2024 02:05:09 PM -- (Error) ";
    EXPECT_EQ(ReadAll(LogFile("Common", 0)), std::string(100, 'o') + line + "first\r\n");
    EXPECT_FALSE(KeyExists(kResultLogKey));

    // A full 000 must not make every later object truncate the file after it.
    WriteAll(LogFile("Common", 0), std::string(51200, 'o'));
    OpenTestLog(FALSE)->LogError("second");
    OpenTestLog(FALSE)->LogError("third");
    // Both later objects land in 001, one after the other, while the full 000 keeps its size.
    EXPECT_EQ(ReadAll(LogFile("Common", 1)), line + "second\r\n" + line + "third\r\n");
    EXPECT_EQ(ReadAll(LogFile("Common", 0)).size(), 51200u);
    EXPECT_FALSE(KeyExists(kResultLogKey));
}

TEST_F(InstallerLog, AFileThatCannotBeOpenedFailsEveryWrite)
{
    // A directory with the log file's name makes opening that file fail.
    ASSERT_TRUE(CreateDirectoryA(LogFile("Common", 0).c_str(), nullptr));
    CVnPtr<CTestLog> log = OpenTestLog(FALSE);
    EXPECT_NE(log->LogError("one"), 0u);
    // After the directory is removed, the same object still fails and creates no file.
    RemoveDirectoryA(LogFile("Common", 0).c_str());
    EXPECT_NE(log->LogError("two"), 0u) << "the object does not retry";
    EXPECT_FALSE(Exists(LogFile("Common", 0)));
}

TEST_F(InstallerLog, ObjectsAppendToOneFileInTurn)
{
    // Two objects on one file interleave their lines in call order, each appending after the
    // other's.
    CVnPtr<CTestLog> a = OpenTestLog(FALSE), b = OpenTestLog(FALSE);
    EXPECT_EQ(a->LogError("a1"), 0u);
    EXPECT_EQ(b->LogError("b1"), 0u);
    EXPECT_EQ(a->LogError("a2"), 0u);
    EXPECT_EQ(b->LogError("b2"), 0u);
    const std::string line = "03/07/2024 02:05:09 PM -- (Error) ";
    EXPECT_EQ(ReadAll(LogFile("Common", 0)),
              line + "a1\r\n" + line + "b1\r\n" + line + "a2\r\n" + line + "b2\r\n");
}

// Wine emulates append-only handles with a size query and a positioned write, so two threads can
// still land on the same offset there; only real Windows appends in one step.
TEST_F(InstallerLog, ConcurrentObjectsKeepEveryLineWhole)
{
    if (RunningOnWine())
        GTEST_SKIP() << "atomic appends need real Windows";
    CVnPtr<CVnFileLog> a, b;
    ASSERT_EQ(CreateLog("Installer", "Common", kSub, FALSE, a.Put()), 0u);
    ASSERT_EQ(CreateLog("Installer", "Common", kSub, FALSE, b.Put()), 0u);
    constexpr int kLines = 400;
    auto writer = [](CVnFileLog* log, char mark) {
        const std::string text(80, mark);
        for (int i = 0; i < kLines; ++i)
            log->LogError("%s %d", text.c_str(), i);
    };
    std::thread first(writer, a.Get(), 'a'), second(writer, b.Get(), 'b');
    first.join();
    second.join();

    const std::string content = ReadAll(LogFile("Common", 0));
    // Each match must be one whole entry: the stamp, the tag, 80 copies of one thread's letter,
    // and its counter.
    const std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M -- \(Error\) (a{80}|b{80}) \d+\r\n)");
    int lines = 0;
    size_t covered = 0;
    for (std::sregex_iterator it(content.begin(), content.end(), line), end; it != end; ++it) {
        ++lines;
        covered += it->length();
    }
    // All 400 lines from each thread are found, and the matched lengths add up to the file size,
    // so no stray or torn bytes lie between entries.
    EXPECT_EQ(lines, 2 * kLines);
    EXPECT_EQ(covered, content.size()) << "nothing but whole lines";
}

TEST_F(InstallerLog, LongMessagesAreCutTo4159Characters)
{
    const std::string text(5000, 'm');
    {
        CVnPtr<CTestLog> log = OpenTestLog(FALSE);
        // The 5000 characters are cut to 4159, so this line equals the next one, which is written
        // at exactly 4159.
        EXPECT_EQ(log->LogCritical("%s", text.c_str()), 0u);
        EXPECT_EQ(log->LogCritical("%s", text.substr(0, 4159).c_str()), 0u);
    }
    const std::string line = "03/07/2024 02:05:09 PM -- (Critical) " + text.substr(0, 4159) + "\r\n";
    EXPECT_EQ(ReadAll(LogFile("Common", 0)), line + line);
}

// Wine refuses THREAD_MODE_BACKGROUND_BEGIN, so the thread's mode is played here; only real Windows
// shows the engine's thread in background mode.
TEST_F(InstallerLog, BackgroundModeIsLeftForALineOnlyWhenTheThreadIsInIt)
{
    if (!IsVistaOrLater())
        GTEST_SKIP() << "background mode exists from Vista on";
    struct Row
    {
        bool inBackground;
        BOOL left;
        std::vector<int> modes;
    };
    // When the thread is not in background mode, its mode is untouched. When it is, END is tried
    // before the line is written, and BEGIN follows only if END succeeded.
    const Row rows[] = {
        {false, TRUE, {}},
        {true, FALSE, {THREAD_MODE_BACKGROUND_END}},
        {true, TRUE, {THREAD_MODE_BACKGROUND_END, THREAD_MODE_BACKGROUND_BEGIN}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.inBackground << row.left);
        CVnPtr<CTestLog> log = OpenTestLog(FALSE);
        log->inBackground = row.inBackground;
        log->leaveBackgroundResult = row.left;
        // A filtered line returns before any mode switch happens.
        EXPECT_EQ(log->LogWarning("dropped"), 87u);
        EXPECT_TRUE(log->modes.empty());
        EXPECT_EQ(log->LogError("written"), 0u);
        EXPECT_EQ(log->modes, row.modes);
    }
}

TEST_F(InstallerLog, LoggerOffersDetailsOnlyWithFullLogging)
{
    VnLogSettings::SetLoggingEnabled(false);
    // With logging disabled, a CLogger tests false.
    EXPECT_FALSE(CLogger(kLoggerLogName));
    VnLogSettings::SetLoggingEnabled(true);
    VnLogSettings::SetFullLogging(true);
    {
        CLogger logger(kLoggerLogName);
        ASSERT_TRUE(logger);
        CLogger copy = logger;
        copy.Detail("shown %d", 1);
        // Full logging is read at each call, so the copy's next detail line is dropped.
        VnLogSettings::SetFullLogging(false);
        copy.Detail("hidden %d", 2);
        // The argument "%d" is inserted as plain text and not formatted again.
        logger.Error("error %s", "%d");
    }
    // CLogger picks its own file name, so the file is found here by prefix.
    const std::string content = ReadAll(FindOne(std::string(kLoggerLogName) + "*.log"));
    EXPECT_NE(content.find(" -- shown 1\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("hidden"), std::string::npos) << content;
    EXPECT_NE(content.find(" -- (Error) error %d\r\n"), std::string::npos) << content;
}

} // namespace
