/*
 * Tests the CLogging file logger end to end through the real file system. Each test initialises a
 * logger for a component named after the test, writes lines, then reads the UTF-16 log files back
 * and checks their text, naming, settings and rotation. The CoreLogFiles fixture empties the
 * component's folder before each test. It also saves the shared log.ini in the logs folder and
 * puts it back or deletes it afterwards, so settings written by one test never reach the next.
 * Settings are seeded with SetConfig, scrambled through the framework's reader or as plain profile
 * strings, and the stored rotation index is read back through the same reader.
 */
#include "DebugListener.h"
#include "log/framework/Logging.h"
#include "platform/DirectoryTree.h"
#include "platform/FilePrimitives.h"
#include "platform/IniReader.h"
#include "platform/ShellFolders.h"
#include "platform/TextConvert.h"
#include "support/ScriptFile.h"

#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <map>
#include <regex>
#include <thread>

namespace {

using namespace ETWLogging;

// Product level of the log path, so a test's files land in the VNLOGS folder under ProgramData,
// then VnCoreLogTest, then the test's name.
const wchar_t kProduct[] = L"VnCoreLogTest";
// Default size limit of one log file in bytes (0x40000 = 262144); Fill uses it to make a file the
// logger must treat as full.
constexpr uint64_t kDefaultMaxSize = 0x40000;

// EXPECT_TRUE only records a failure, so the suffix is still appended to whatever path came back.
std::wstring VnLogsFolder()
{
    std::wstring programData;
    EXPECT_TRUE(GetKnownFolderPath(FOLDERID_ProgramData, 0, programData));
    return programData + L"\\Varnex\\VNLOGS";
}

// Reinterprets raw bytes as UTF-16 code units, byte-order mark included; an odd trailing byte is
// dropped by the halving, and callers treat an empty result as no file.
std::wstring ReadUtf16(const std::wstring& path)
{
    std::string bytes = VnTest::ReadFileBytes(path);
    std::wstring text(bytes.size() / 2, L'\0');
    memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

// Writes the code units exactly as given with no mark added, so callers start the text with
// L"\xFEFF" themselves.
void WriteUtf16(const std::wstring& path, const std::wstring& text)
{
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    VnTest::WriteTextFile(VnFromWide(path, CP_ACP), bytes);
}

// Keeps only CRLF-terminated lines: "a\r\nb" gives just "a", and a bare "\n" inside a line does
// not split it.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// ASSERT_TRUE inside a void helper returns only from this helper; the calling test keeps running
// after a failure.
void MakeFolder(const std::wstring& folder)
{
    DWORD error = 0;
    ASSERT_TRUE(CreateDirectoryTree(folder.c_str(), &error)) << error;
}

// Each test logs under a component of its own name, from a fresh folder.
class CoreLogFiles : public testing::Test
{
protected:
    // Deleting the test's own folder first means no file or stored index from an earlier run
    // affects this one. The common ini's bytes and existence are captured before any SetConfig can
    // change it.
    void SetUp() override
    {
        m_component = VnToWide(testing::UnitTest::GetInstance()->current_test_info()->name(), CP_ACP);
        m_folder = VnLogsFolder() + L"\\" + kProduct + L"\\" + m_component;
        DeleteDirectoryTree(VnFromWide(m_folder, CP_ACP).c_str(), TRUE);
        m_commonIni = VnLogsFolder() + L"\\log.ini";
        m_commonBackup = VnTest::ReadFileBytes(m_commonIni);
        m_hadCommon = GetFileAttributesW(m_commonIni.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // The common ini is shared by every component under the logs folder, so it is restored byte
    // for byte, or removed if it did not exist before.
    void TearDown() override
    {
        if (m_hadCommon)
            VnTest::WriteTextFile(VnFromWide(m_commonIni, CP_ACP), m_commonBackup);
        else
            DeleteFileW(m_commonIni.c_str());
    }

    // serialise false asks the logger not to use its named mutex, as
    // MutexIsNamedForTheFolderAndOptional checks.
    DWORD Init(CLogging& log, const wchar_t* sub = nullptr, bool serialise = true)
    {
        return log.Initialise(kProduct, m_component.c_str(), sub, serialise);
    }
    // Writes a value of section "Config" as the framework stores it (scrambled), or as plain text.
    void SetConfig(const std::wstring& ini, const wchar_t* key, const wchar_t* value, bool scrambled = true)
    {
        // The folder holding the ini is created first, so the value can be written before the
        // logger has made the component folder.
        MakeFolder(ini.substr(0, ini.rfind(L'\\')));
        if (scrambled) {
            // No save call follows SetString, so the value is expected to reach the file with
            // SetString itself.
            Basalt::CObfuscatedIniReader reader;
            ASSERT_EQ(reader.Load(ini.c_str()), 0u);
            ASSERT_EQ(reader.SetString(L"Config", key, value), 0u);
        } else {
            ASSERT_TRUE(WritePrivateProfileStringW(L"Config", key, value, ini.c_str()));
        }
    }
    std::wstring ComponentIni() const { return m_folder + L"\\log.ini"; }
    // "(none)" survives when the key is missing or unreadable, because load and lookup results are
    // ignored and the default is only overwritten on a hit.
    std::wstring StoredIndex() const
    {
        Basalt::CObfuscatedIniReader reader;
        std::wstring value = L"(none)";
        reader.Load(ComponentIni().c_str());
        reader.GetString(L"Config", L"LastLogIdx", &value);
        return value;
    }
    // Builds folder\component[_sub]NNN.log; for test X, index 7 and sub "part" that is
    // ...\X\X_part007.log. The 8-character buffer holds up to seven digits and the terminator.
    std::wstring File(unsigned index, const wchar_t* sub = nullptr) const
    {
        wchar_t number[8];
        swprintf(number, 8, L"%03u", index);
        return m_folder + L"\\" + m_component + (sub ? std::wstring(L"_") + sub : L"") + number + L".log";
    }
    // A log file of the given size that ends in a line "filler".
    void Fill(unsigned index, uint64_t bytes)
    {
        // Size check for bytes = 262144: 1 mark + 131063 dots + 8 characters of "filler\r\n" =
        // 131072 units = 262144 bytes.
        std::wstring text = L"\xFEFF" + std::wstring(bytes / 2 - 9, L'.') + L"filler\r\n";
        WriteUtf16(File(index), text);
    }

    // m_folder is the per-test log folder, m_commonIni the shared settings file, m_commonBackup
    // its bytes at SetUp.
    std::wstring m_component, m_folder, m_commonIni;
    std::string m_commonBackup;
    bool m_hadCommon = false;
};

// Each rejected row must also leave the logger refusing Write with ERROR_INVALID_PARAMETER, not
// writing half-initialised.
TEST_F(CoreLogFiles, InitialiseChecksNamesAndMakesTheFolder)
{
    const struct
    {
        const wchar_t *product, *component, *sub;
        DWORD code;
    } rows[] = {
        {L"", L"c", nullptr, ERROR_INVALID_PARAMETER},
        {kProduct, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {kProduct, L"", nullptr, ERROR_INVALID_PARAMETER},
        {kProduct, L"c", L"", ERROR_INVALID_PARAMETER},
        {kProduct, L"c", L"sub", 0},
    };
    for (const auto& row : rows) {
        CLogging log;
        EXPECT_EQ(log.Initialise(row.product, row.component, row.sub), row.code);
        if (row.code) {
            EXPECT_EQ(log.Write("f.cpp", "F", 1, 3, L"x"), ERROR_INVALID_PARAMETER);
        }
    }
    CLogging withProduct, withoutProduct;
    ASSERT_EQ(Init(withProduct), 0u);
    EXPECT_EQ(withProduct.Folder(), m_folder);
    EXPECT_NE(GetFileAttributesW(m_folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // With a null product the component folder sits directly in the logs folder; it is removed
    // here because the fixture only clears the per-test folder.
    ASSERT_EQ(withoutProduct.Initialise(nullptr, L"VnCoreLogTestAlone"), 0u);
    EXPECT_EQ(withoutProduct.Folder(), VnLogsFolder() + L"\\VnCoreLogTestAlone");
    RemoveDirectoryW(withoutProduct.Folder().c_str());
}

// The sub name "part" puts both lines in the _part file; the second write must append without
// adding a second mark.
TEST_F(CoreLogFiles, LinesAreUtf16AfterOneByteOrderMark)
{
    CLogging log;
    ASSERT_EQ(Init(log, L"part"), 0u);
    EXPECT_EQ(log.Write("C:\\src\\Loader.cpp", "Load", 7, 3, L"caf\x00e9 \x65e5\x672c"), 0u);
    EXPECT_EQ(log.Write("Loader.cpp", "Load", 8, 4, L"second\n"), 0u);
    std::wstring text = ReadUtf16(File(0, L"part"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], L'\xFEFF');
    EXPECT_EQ(text.find(L'\xFEFF', 1), std::wstring::npos);
    // Two-digit month and day, four-digit year, 12-hour time with AM or PM, then "$ -- ": 10 + 1 +
    // 8 + 1 + 2 + 5 = 27 characters, hence kStamp.
    const std::wregex stamp(LR"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M\$ -- )");
    constexpr size_t kStamp = 27;
    const std::wstring first = L"(Information)$ [VnCoreLogTest]$ caf\x00e9 \x65e5\x672c\r\n";
    // Level 4 is labelled Error, and a message already ending in "\n" gets no CRLF added, so the
    // file ends there.
    const std::wstring second = L"(Error)$ [VnCoreLogTest]$ second\n";
    size_t split = text.find(L"\r\n") + 2;
    EXPECT_TRUE(std::regex_match(text.substr(1, kStamp), stamp)) << VnFromWide(text, CP_UTF8);
    EXPECT_EQ(text.substr(1 + kStamp, split - 1 - kStamp), first) << VnFromWide(text, CP_UTF8);
    EXPECT_TRUE(std::regex_match(text.substr(split, kStamp), stamp)) << VnFromWide(text, CP_UTF8);
    EXPECT_EQ(text.substr(split + kStamp), second) << VnFromWide(text, CP_UTF8);
    // With a sub name the plain-named file for index 0 is never created.
    EXPECT_EQ(GetFileAttributesW(File(0).c_str()), INVALID_FILE_ATTRIBUTES);
}

// The default threshold is 3: level 2 is accepted with 0 yet writes nothing, level 3 is written.
// After SetSeverity(0) level 1 passes too.
TEST_F(CoreLogFiles, ThresholdEnableAndBadLevels)
{
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    EXPECT_FALSE(log.IsLevelEnabled(2));
    EXPECT_TRUE(log.IsLevelEnabled(3));
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 2, L"warning"), 0u);
    EXPECT_EQ(GetFileAttributesW(File(0).c_str()), INVALID_FILE_ATTRIBUTES);
    // Levels 0 and 7 and a null message are rejected outright rather than silently dropped.
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 0, L"none"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 7, L"none"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 3, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 3, L"information"), 0u);
    log.SetSeverity(0);
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 1, L"normal"), 0u);
    std::vector<std::wstring> lines = Lines(ReadUtf16(File(0)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(L"(Information)$ [VnCoreLogTest]$ information"));
    EXPECT_TRUE(lines[1].ends_with(L"(Normal)$ [VnCoreLogTest]$ normal"));

    // Enable=0 in the component ini makes a second logger accept a level-6 write yet add nothing,
    // so the file still holds two lines.
    SetConfig(ComponentIni(), L"Enable", L"0");
    CLogging off;
    ASSERT_EQ(Init(off), 0u);
    EXPECT_EQ(off.Write("a.cpp", "A", 1, 6, L"dropped"), 0u);
    EXPECT_EQ(Lines(ReadUtf16(File(0))).size(), 2u);
}

// The component ini wins where its value is usable: severity 2 beats the common 5. Its plain
// MaxSize of 100 still yields the default, and its Options value carries the scrambled prefix at
// the wrong length, so the common 0x2C applies. A MaxEntries of 1 becomes 2.
TEST_F(CoreLogFiles, SettingsComeFromBothFilesScrambledOrPlain)
{
    SetConfig(ComponentIni(), L"Severity", L"2");
    SetConfig(ComponentIni(), L"MaxSize", L"100", false);
    SetConfig(ComponentIni(), L"Options", L"_564E5247 not a scrambled value of the right length", false);
    SetConfig(m_commonIni, L"Severity", L"5");
    SetConfig(m_commonIni, L"MaxEntries", L"1");
    SetConfig(m_commonIni, L"Options", L"0x2C");
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    const SLogSettings& s = log.Settings();
    EXPECT_EQ(s.severity, 2u);
    EXPECT_EQ(s.maxSize, kDefaultMaxSize);
    EXPECT_EQ(s.maxEntries, 2u);
    EXPECT_EQ(s.options, 0x2Cu);
    EXPECT_TRUE(s.enable);
    // s is a reference, so it shows the setters' effect: size clamps to 0xA00000, severity 9 to 6,
    // and entries 0 leaves 2.
    log.SetMaxSize(0xFFFFFFFF);
    log.SetMaxEntries(0);
    log.SetSeverity(9);
    EXPECT_EQ(s.maxSize, 0xA00000u);
    EXPECT_EQ(s.maxEntries, 2u);
    EXPECT_EQ(s.severity, 6u);
}

// Damaged settings files give the defaults.
TEST_F(CoreLogFiles, DamagedSettingsFallBackToDefaults)
{
    MakeFolder(m_folder);
    // Damaged on purpose: a NUL inside the section name, control bytes as a value, an unclosed
    // section header, a doubled '=', then 70000 filler bytes.
    std::string junk = "\xFF\xFE[Con\0fig]\r\nSeverity=\x01\x02\r\n[Config\r\nMaxEntries==7\r\n";
    junk += std::string(70000, 'x');
    VnTest::WriteTextFile(VnFromWide(ComponentIni(), CP_ACP), junk);
    // The value has the scrambled prefix and a total length of 74 characters (9 + 65), the length
    // StoredIndexIsScrambled measures, but content the reader must reject. Severity and entries
    // must fall back to their defaults 3 and 3.
    SetConfig(m_commonIni, L"Severity", std::wstring(L"_564E5247" + std::wstring(65, L'A')).c_str(), false);
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    EXPECT_EQ(log.Settings().severity, 3u);
    EXPECT_EQ(log.Settings().maxEntries, 3u);
    EXPECT_EQ(log.Write("a.cpp", "A", 1, 3, L"still written"), 0u);
}

// Three files 0 to 2 each hold one "old" line, the default entry count being 3. A full file at the
// stored index moves writing to the next index, which is started fresh; past the last index it
// wraps to 0. An out-of-range or non-numeric index counts as 0, and the index is only stored once
// rotation happens.
TEST_F(CoreLogFiles, RotationByIndexAndSize)
{
    const struct
    {
        const char* what;
        const wchar_t* stored; // null: no "LastLogIdx"
        unsigned fullFile;     // index of a file filled to the limit, or 99 for none
        unsigned expectedFile;
        bool replaced;
        const wchar_t* expectedStored;
    } rows[] = {
        {"first write", nullptr, 99, 0, false, L"(none)"},
        {"appends below the limit", L"1", 99, 1, false, L"1"},
        {"full file moves on", L"1", 1, 2, true, L"2"},
        {"last full file wraps", L"2", 2, 0, true, L"0"},
        {"index beyond the files", L"25", 99, 0, true, L"0"},
        {"index not a number", L"x", 0, 1, true, L"1"},
    };
    for (const auto& row : rows) {
        // The ini lives in the same folder, so clearing it also removes any stored index from the
        // previous row.
        DeleteDirectoryTree(VnFromWide(m_folder, CP_ACP).c_str(), TRUE);
        MakeFolder(m_folder);
        for (unsigned i = 0; i < 3; ++i)
            WriteUtf16(File(i), L"\xFEFFold\r\n");
        if (row.fullFile != 99)
            Fill(row.fullFile, kDefaultMaxSize);
        if (row.stored)
            SetConfig(ComponentIni(), L"LastLogIdx", row.stored);
        CLogging log;
        ASSERT_EQ(Init(log), 0u) << row.what;
        ASSERT_EQ(log.Write("r.cpp", "R", 1, 3, L"new line"), 0u) << row.what;
        std::vector<std::wstring> lines = Lines(ReadUtf16(File(row.expectedFile)));
        ASSERT_FALSE(lines.empty()) << row.what;
        EXPECT_TRUE(lines.back().ends_with(L" new line")) << row.what;
        // A replaced file holds only the new line; an appended one keeps "old" before it.
        EXPECT_EQ(lines.size(), row.replaced ? 1u : 2u) << row.what;
        EXPECT_EQ(lines.front().substr(0, 1), L"\xFEFF") << row.what;
        EXPECT_EQ(StoredIndex(), row.expectedStored) << row.what;
    }
}

// File 0 is full, so the write rotates to 1 and stores the index: raw it is 74 characters with the
// scrambled prefix, decoded it reads "1".
TEST_F(CoreLogFiles, StoredIndexIsScrambled)
{
    MakeFolder(m_folder);
    Fill(0, kDefaultMaxSize);
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    ASSERT_EQ(log.Write("r.cpp", "R", 1, 3, L"x"), 0u);
    wchar_t raw[128] = {};
    GetPrivateProfileStringW(L"Config", L"LastLogIdx", L"", raw, 128, ComponentIni().c_str());
    EXPECT_EQ(wcslen(raw), 74u);
    EXPECT_EQ(std::wstring(raw).substr(0, 9), L"_564E5247");
    EXPECT_EQ(StoredIndex(), L"1");
}

// MaxEntries 1 behaves as 2, so a full file 1 wraps to 0 instead of going on to 2; file 0 did not
// exist and so holds just the new line.
TEST_F(CoreLogFiles, MaxEntriesOneKeepsTwoFiles)
{
    SetConfig(ComponentIni(), L"MaxEntries", L"1");
    SetConfig(ComponentIni(), L"LastLogIdx", L"1");
    Fill(1, kDefaultMaxSize);
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    ASSERT_EQ(log.Write("r.cpp", "R", 1, 3, L"x"), 0u);
    EXPECT_EQ(StoredIndex(), L"0");
    EXPECT_EQ(Lines(ReadUtf16(File(0))).size(), 1u);
}

// Two sinks of one folder write at once, as two processes would, and rotate many times: with the mutex,
// no line is lost or torn.
TEST_F(CoreLogFiles, ConcurrentWritersLoseNoLine)
{
    // 100 entries leaves room for every file, so nothing wraps and the read loop below sees all
    // lines in order. Each line is about 1970 code units, near 3.9 KB, so 300 lines fill several
    // files.
    SetConfig(ComponentIni(), L"MaxEntries", L"100");
    constexpr int kLines = 150;
    const std::wstring body(1900, L'b');
    auto writer = [&](wchar_t tag) {
        CLogging log;
        ASSERT_EQ(Init(log), 0u);
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(log.Write("w.cpp", "W", i, 3,
                                (std::wstring(1, tag) + L":" + std::to_wstring(i) + L":" + body).c_str()),
                      0u);
    };
    std::thread a(writer, L'A'), b(writer, L'B');
    a.join();
    b.join();
    std::map<wchar_t, int> next{{L'A', 0}, {L'B', 0}};
    int files = 0;
    // Files are read in index order until the first empty one; each may exceed the limit by at
    // most 8192 bytes, about two lines.
    for (unsigned i = 0; i < 100; ++i) {
        std::wstring text = ReadUtf16(File(i));
        if (text.empty())
            break;
        ++files;
        EXPECT_EQ(text[0], L'\xFEFF');
        EXPECT_LT(text.size() * 2, kDefaultMaxSize + 8192) << i;
        // Each writer's counter must run 0, 1, 2 and so on across all files in order, so a lost,
        // repeated, reordered or torn line fails the comparison.
        for (const std::wstring& line : Lines(text)) {
            size_t at = line.find(L"]$ ") + 3;
            wchar_t tag = line[at];
            std::wstring expected = std::wstring(1, tag) + L":" + std::to_wstring(next[tag]++) + L":" + body;
            EXPECT_EQ(line.substr(at), expected) << "file " << i;
        }
    }
    EXPECT_GE(files, 2);
    EXPECT_EQ(next[L'A'], kLines);
    EXPECT_EQ(next[L'B'], kLines);
}

// The mutex name joins product and component; it is opened while the serialising logger lives, and
// must not exist once that logger is gone and only an unserialised one remains.
TEST_F(CoreLogFiles, MutexIsNamedForTheFolderAndOptional)
{
    const std::wstring name = L"Global\\Varnex.VNLOGS." + std::wstring(kProduct) + L"." + m_component;
    {
        CLogging log;
        ASSERT_EQ(Init(log), 0u);
        CHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
        EXPECT_TRUE(mutex);
    }
    CLogging log;
    ASSERT_EQ(Init(log, nullptr, false), 0u);
    EXPECT_FALSE(CHandle(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())));
    EXPECT_EQ(log.Write("m.cpp", "M", 1, 3, L"unserialised"), 0u);
}

// A writer that died holding the mutex does not stop the next one.
TEST_F(CoreLogFiles, AbandonedMutexIsTakenOver)
{
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    const std::wstring name = L"Global\\Varnex.VNLOGS." + std::wstring(kProduct) + L"." + m_component;
    // The thread takes the mutex with a zero wait and exits without releasing it, leaving it
    // abandoned for the logger's next wait.
    std::thread([&] {
        WaitForSingleObject(CHandle(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())).Get(), 0);
    }).join();
    EXPECT_EQ(log.Write("m.cpp", "M", 1, 3, L"after abandon"), 0u);
    EXPECT_EQ(Lines(ReadUtf16(File(0))).size(), 1u);
}

// Options 0x3D is expected to add the process and thread ids, the file name and line, the function
// name, and a copy of the line to the debugger output.
TEST_F(CoreLogFiles, OptionsAddFieldsAndTheDebuggerLine)
{
    SetConfig(ComponentIni(), L"Options", L"0x3D");
    CLogging log;
    ASSERT_EQ(Init(log), 0u);
    VnTest::CDebugListener listener;
    ASSERT_TRUE(listener.Listening());
    ASSERT_EQ(log.Write("/build/src/factory/PamLoader.cpp", "CPamLoader::Load", 12, 5, L"crc mismatch"), 0u);
    std::wstring text = ReadUtf16(File(0));
    std::wstring pid = std::to_wstring(GetCurrentProcessId()), tid = std::to_wstring(GetCurrentThreadId());
    // Ids are padded with leading spaces to 5 characters; a longer id is left as is, since the pad
    // count is clamped at 0.
    std::wstring fields = L"(Critical)$ [VnCoreLogTest]$ [PID:" +
                          std::wstring(5 - std::min<size_t>(5, pid.size()), L' ') + pid + L" TID:" +
                          std::wstring(5 - std::min<size_t>(5, tid.size()), L' ') + tid +
                          L"]$ [PamLoader.cpp:   12]$ [CPamLoader::Load()]$ crc mismatch\r\n";
    EXPECT_TRUE(text.ends_with(fields)) << VnFromWide(text, CP_UTF8);
    auto texts = listener.Texts(1);
    ASSERT_EQ(texts.size(), 1u);
    // The debugger copy must equal the whole file minus its mark, as this is the file's only line.
    EXPECT_EQ(VnToWide(texts[0], CP_ACP), text.substr(1));
}

} // namespace
