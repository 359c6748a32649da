/*
 * Tests for the install callback and section runner of the setup-queue object. InstallCallbackTest
 * opens a minimal script, swaps in a recording SetupAPI and sets the command's progress share to
 * start at 40 with a width of 20. Its tests call _InstallCallback directly with each notification
 * and check the file-operation answer, the reported positions, the copied-file list, the result
 * code and which notifications reached the default handler. RunInfSetupTest runs real copy and
 * AddReg scripts through _RunInfSetup. It then checks registration, progress and the result code,
 * and after _TakeBackFailedRun it checks that only what the run created is removed. The share per
 * file lives in the shared g_fileIncrement, which each STARTSUBQUEUE notification sets and later
 * file notifications read.
 */
#include "SetupQueueFixture.h"

#include "app/VnInstModule.h"
#include "platform/Path.h"
#include "support/RestartQueue.h"
#include "support/UserWritableFolder.h"

namespace {

// Header every script here starts with; the tests append their own sections to it.
constexpr const char* kScript = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

class InstallCallbackTest : public SetupQueueTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because Open and WriteFile work inside the fixture's
        // folder.
        SetupQueueTest::SetUp();
        m_inf = Open(WriteFile("setup.inf", kScript));
        // Swapped in after Open so that every notification the callback passes on to the default
        // handler is recorded in defaulted.
        m_api = m_inf->UseRecordingSetupApi();
        // The command owns the progress range 40..60; per-file steps are cut from these 20 units.
        m_inf->m_progress.position = 40;
        m_inf->m_progress.increment = 20;
    }
    UINT Notify(UINT notification, UINT_PTR param1 = 0, UINT_PTR param2 = 0)
    {
        // Passes the object as the callback context, as the queue would.
        return CInfFile::_InstallCallback(m_inf.Get(), notification, param1, param2);
    }
    UINT NotifyFile(UINT notification, const char* target, const char* source = nullptr)
    {
        // Zero-initialised so that any field not set here is null; the struct lives only for this
        // one call.
        FILEPATHS_A paths{};
        paths.Target = target;
        paths.Source = source;
        return Notify(notification, reinterpret_cast<UINT_PTR>(&paths));
    }

    CVnPtr<SetupInf> m_inf;
    RecordingSetupApi* m_api = nullptr;
};

TEST_F(InstallCallbackTest, FileProgressAdvancesPerFileWithinTheCommandsShare)
{
    Notify(SPFILENOTIFY_STARTQUEUE);
    // Three copies in a share of 20 give 20 / 3 = 6 per file, truncated.
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_COPY, 3);
    EXPECT_EQ(g_fileIncrement, 6u);
    for (const char* target : {"C:\\a", "C:\\b", "C:\\c", "C:\\d"})
        EXPECT_EQ(NotifyFile(SPFILENOTIFY_STARTCOPY, target, "C:\\src"), static_cast<UINT>(FILEOP_DOIT));
    // Each step adds 6 to 40, giving 46, 52 and 58; a fourth file would reach 64 but stops at 60,
    // the end of the share, even though only three files were announced.
    EXPECT_EQ(m_inf->reported, (std::vector<DWORD>{46, 52, 58, 60}));
    EXPECT_EQ(m_inf->m_copiedFiles, (std::vector<std::string>{"C:\\a", "C:\\b", "C:\\c", "C:\\d"}));
    // STARTQUEUE, STARTSUBQUEUE and the four copies: all six notifications also went on to the
    // default handler.
    EXPECT_EQ(m_api->defaulted.size(), 6u);
}

TEST_F(InstallCallbackTest, SubQueueShares)
{
    // A count of zero keeps the whole share of 20 rather than dividing by it.
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_DELETE, 0);
    EXPECT_EQ(g_fileIncrement, 20u);
    // 20 / 40 truncates to 0, so files in this sub-queue add nothing.
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_COPY, 40);
    EXPECT_EQ(g_fileIncrement, 0u);
    // No share to give: nothing is reported.
    NotifyFile(SPFILENOTIFY_STARTCOPY, "C:\\a", "C:\\src");
    EXPECT_TRUE(m_inf->reported.empty());
    // A rename sub-queue leaves the share as it was.
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_RENAME, 1);
    EXPECT_EQ(g_fileIncrement, 0u);
}

TEST_F(InstallCallbackTest, MissingFilePathsAbortAndNoContextAnswersZero)
{
    // A file notification without its FILEPATHS pointer (param1 of 0) is answered with abort.
    for (UINT notification : {SPFILENOTIFY_STARTCOPY, SPFILENOTIFY_STARTDELETE, SPFILENOTIFY_STARTRENAME,
                              SPFILENOTIFY_FILEOPDELAYED})
        EXPECT_EQ(Notify(notification), static_cast<UINT>(FILEOP_ABORT)) << notification;
    // With no context object there is nothing to act for, and the answer is abort as well.
    EXPECT_EQ(CInfFile::_InstallCallback(nullptr, SPFILENOTIFY_STARTQUEUE, 0, 0),
              static_cast<UINT>(FILEOP_ABORT));
    // None of these calls reached the default handler.
    EXPECT_TRUE(m_api->defaulted.empty());
}

TEST_F(InstallCallbackTest, ADelayedCopyRequiresARestartAndDefersTheRegistration)
{
    // With the long-path setting on, the deferred command keeps the quoted full target path.
    VnModule().LongPath = true;
    m_inf->m_ocxList = {"srv.dll"};
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_COPY, 1);
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_FILEOPDELAYED, "C:\\App\\srv.dll", "C:\\kit\\srv.dll"),
              static_cast<UINT>(FILEOP_DOIT));
    // A delayed copy of a listed module turns the result into reboot-required and moves its
    // registration to a cleanup entry that runs the system regsvr32 silently.
    EXPECT_EQ(m_inf->GetResult(), static_cast<DWORD>(VNINF_REBOOT_REQUIRED));
    EXPECT_EQ(CleanupEntries(),
              (std::vector<std::string>{"{TEST-APP}|" + SystemRegsvr32() + "=2,/s \"C:\\App\\srv.dll\""}));
}

// SetupAPI queues a restart entry for a file in use before the engine hears of it. Where others may write
// the target's folder the engine would not have queued it: it is taken back out and the line fails.
// (Wine's SetupAPI delays no copy; the entry is queued here as Windows' would queue it.)
TEST_F(InstallCallbackTest, ADelayedEntryWhereOthersMayWriteIsTakenBackAndFailsTheLine)
{
    CreateDirectoryA(Path("open").c_str(), nullptr);
    // The same check runs for a delayed copy and for a delayed delete.
    for (UINT operation : {FILEOP_COPY, FILEOP_DELETE}) {
        SCOPED_TRACE(operation);
        const std::string target = WriteFile("open\\app.dll", "old");
        const std::string waiting = WriteFile("open\\SET1234.tmp", "new");
        // Queues a real pending rename, as SetupAPI would have done before notifying.
        ASSERT_TRUE(MoveFileExA(waiting.c_str(), target.c_str(),
                                MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
        // The folder becomes writable by standard users only after the entry is queued.
        VnTest::CUserWritableFolder open(Path("open"));
        Notify(SPFILENOTIFY_STARTSUBQUEUE, operation, 1);
        EXPECT_EQ(NotifyFile(SPFILENOTIFY_FILEOPDELAYED, target.c_str(), waiting.c_str()),
                  static_cast<UINT>(FILEOP_ABORT));
        EXPECT_EQ(m_inf->GetResult(), static_cast<DWORD>(VNINF_FAILURE));
        // The pending operation is removed again, and so is its waiting temporary file.
        EXPECT_TRUE(VnTest::QueuedRestartOperationsUnder(Path("open")).empty());
        EXPECT_EQ(GetFileAttributesA(waiting.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(InstallCallbackTest, AFailedDeferralAbortsADelayedCopyButOnlySkipsADelayedDelete)
{
    // A listed file without the short form the deferral needs.
    m_inf->m_ocxList = {"gone.dll", "gone.dll"};
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_COPY, 1);
    // The delayed copy is aborted.
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_FILEOPDELAYED, Path("gone.dll").c_str(), "C:\\kit\\gone.dll"),
              static_cast<UINT>(FILEOP_ABORT));
    Notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_DELETE, 1);
    // A delete of the same name is only skipped, while the result still records a failed
    // registration.
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_FILEOPDELAYED, Path("gone.dll").c_str()),
              static_cast<UINT>(FILEOP_SKIP));
    EXPECT_EQ(m_inf->GetResult(), static_cast<DWORD>(VNINF_REGISTRATION_FAILED));
}

TEST_F(InstallCallbackTest, ADeletedListedModuleIsUnregisteredFirst)
{
    std::string module = CopyFixture("ocxserver.dll", "srv.dll");
    m_inf->m_ocxList = {"srv.dll"};
    // A listed module is unregistered (recorded as "U") before its delete is allowed.
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_STARTDELETE, module.c_str()), static_cast<UINT>(FILEOP_DOIT));
    EXPECT_EQ(RecordedCalls("srv.dll"), "U");

    // One that cannot be unregistered is skipped, not deleted.
    std::string plain = CopyFixture("sample10.dll", "plain.dll");
    m_inf->m_ocxList = {"plain.dll"};
    // A rename also unregisters first; the module lacks the export, so the file is skipped and
    // left in place, and the result reports the failed registration.
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_STARTRENAME, plain.c_str()), static_cast<UINT>(FILEOP_SKIP));
    EXPECT_EQ(m_inf->GetResult(), static_cast<DWORD>(VNINF_REGISTRATION_FAILED));
}

TEST_F(InstallCallbackTest, AnObjectCheckingItsCopiesSkipsMissingAndEmptySources)
{
    // Only with checksCopies set does the callback check each copy's source itself.
    m_inf->checksCopies = true;
    std::string empty = WriteFile("empty.txt", "");
    std::string full = WriteFile("full.txt", "data");
    std::string target = WriteFile("target.txt", "old");
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_STARTCOPY, target.c_str(), Path("missing.txt").c_str()),
              static_cast<UINT>(FILEOP_SKIP));
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_STARTCOPY, target.c_str(), empty.c_str()),
              static_cast<UINT>(FILEOP_SKIP));
    // Skipped copies leave the old target untouched.
    EXPECT_EQ(GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    // A copy that will take place removes the old target first.
    EXPECT_EQ(NotifyFile(SPFILENOTIFY_STARTCOPY, target.c_str(), full.c_str()),
              static_cast<UINT>(FILEOP_DOIT));
    // The old target is deleted before FILEOP_DOIT is returned.
    EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(InstallCallbackTest, NeedMediaIsAnsweredByTheObjectOnlyWhenItChecksItsCopies)
{
    SOURCE_MEDIA_A media{};
    media.SourcePath = "C:\\kit";
    media.SourceFile = "a.dll";
    // needMediaAnswer is ignored while checksCopies is false.
    m_inf->needMediaAnswer = FILEOP_SKIP;
    // A source that is not there ends the queue: the default answer would ask for it forever.
    EXPECT_EQ(Notify(SPFILENOTIFY_NEEDMEDIA, reinterpret_cast<UINT_PTR>(&media)),
              static_cast<UINT>(FILEOP_ABORT));
    // Path("") ends with a separator; removing it checks that the callback adds one when joining
    // folder and file.
    std::string folder = Path("");
    folder.pop_back();
    WriteFile("present.dll", "data");
    SOURCE_MEDIA_A present{};
    present.SourcePath = folder.c_str();
    present.SourceFile = "present.dll";
    // The file exists, so the request goes to the default handler, which answers FILEOP_DOIT; that
    // is the one entry in defaulted.
    EXPECT_EQ(Notify(SPFILENOTIFY_NEEDMEDIA, reinterpret_cast<UINT_PTR>(&present)),
              static_cast<UINT>(FILEOP_DOIT));
    EXPECT_EQ(m_api->defaulted, (std::vector<UINT>{SPFILENOTIFY_NEEDMEDIA}));

    m_inf->checksCopies = true;
    // Now the object's own answer is returned, whether it is FILEOP_SKIP or FILEOP_DOIT.
    EXPECT_EQ(Notify(SPFILENOTIFY_NEEDMEDIA, reinterpret_cast<UINT_PTR>(&media)),
              static_cast<UINT>(FILEOP_SKIP));
    m_inf->needMediaAnswer = FILEOP_DOIT;
    EXPECT_EQ(Notify(SPFILENOTIFY_NEEDMEDIA, reinterpret_cast<UINT_PTR>(&media)),
              static_cast<UINT>(FILEOP_DOIT));
    media.SourceFile = "";
    // An empty file name is skipped whatever the object would answer.
    EXPECT_EQ(Notify(SPFILENOTIFY_NEEDMEDIA, reinterpret_cast<UINT_PTR>(&media)),
              static_cast<UINT>(FILEOP_SKIP));
    // Every request is recorded as folder plus file, whichever branch answered it; the empty name
    // leaves only the trailing separator.
    EXPECT_EQ(m_inf->needMedia, (std::vector<std::string>{"C:\\kit\\a.dll", folder + "\\present.dll",
                                                          "C:\\kit\\a.dll", "C:\\kit\\a.dll", "C:\\kit\\"}));
    EXPECT_EQ(m_api->defaulted.size(), 1u);
}

// "setup" over a real SetupAPI queue.
class RunInfSetupTest : public SetupQueueTest
{
protected:
    // A script copying srv.dll (and other.dll) from its own folder into dest, registering what OCXRegister
    // lists.
    CVnPtr<SetupInf> OpenCopyScript(const char* listed, DWORD installType = VN_INSTALL)
    {
        // Dirid -1 in DestinationDirs takes the absolute path that follows; both files come from
        // disk 1, the script's own folder.
        std::string script = std::string(kScript) +
                             "[Install]\r\nCopyFiles=Files\r\n"
                             "[DestinationDirs]\r\nFiles=-1," +
                             Path("dest") +
                             "\r\n"
                             "[Files]\r\nsrv.dll\r\nother.dll\r\n"
                             "[SourceDisksNames]\r\n1=\"Kit\",,,\r\n"
                             "[SourceDisksFiles]\r\nsrv.dll=1\r\nother.dll=1\r\n"
                             "[OCXRegister]\r\n" +
                             listed + "\r\n";
        CVnPtr<SetupInf> inf = Open(WriteFile("setup.inf", script), installType);
        // Fills m_ocxList before the run, so the callback can tell which copied files to register.
        EXPECT_EQ(inf->ReadOcxSection("OCXRegister"), 0u);
        return inf;
    }
};

TEST_F(RunInfSetupTest, CopiesTheSectionAndRegistersTheListedFiles)
{
    CopyFixture("ocxserver.dll", "srv.dll");
    CopyFixture("ocxserver.dll", "other.dll");
    CVnPtr<SetupInf> inf = OpenCopyScript("srv.dll");
    // Two files in a share of 10 starting at 0 report 5 and then 10.
    inf->m_progress.increment = 10;

    // The run returns 0 on success, not the copy count.
    EXPECT_EQ(inf->_RunInfSetup("Install", VN_INSTALL), 0u);

    EXPECT_EQ(inf->m_copiedFiles, (std::vector<std::string>{Path("dest\\srv.dll"), Path("dest\\other.dll")}));
    EXPECT_EQ(GetFileAttributesA(Path("dest\\other.dll").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The kit's copies are consumed.
    EXPECT_EQ(GetFileAttributesA(Path("srv.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(RecordedCalls("srv.dll"), "R");
    // other.dll is copied but not listed, so it is not registered.
    EXPECT_EQ(RecordedCalls("other.dll"), "");
    EXPECT_EQ(inf->reported, (std::vector<DWORD>{5, 10}));
    // The queue context is released once the run ends.
    EXPECT_EQ(inf->m_queueContext, nullptr);
    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_SUCCESS));
}

TEST_F(RunInfSetupTest, AnUninstallNeverRegisters)
{
    CopyFixture("ocxserver.dll", "srv.dll");
    CopyFixture("ocxserver.dll", "other.dll");
    CVnPtr<SetupInf> inf = OpenCopyScript("srv.dll", VN_UNINSTALL);
    EXPECT_EQ(inf->_RunInfSetup("Install", VN_UNINSTALL), 0u);
    EXPECT_EQ(inf->m_copiedFiles.size(), 2u);
    EXPECT_EQ(RecordedCalls("srv.dll"), "");
}

TEST_F(RunInfSetupTest, AFailedRegistrationFailsTheCommandWithResult14)
{
    CopyFixture("sample10.dll", "srv.dll");
    CopyFixture("ocxserver.dll", "other.dll");
    CVnPtr<SetupInf> inf = OpenCopyScript("srv.dll");
    // A copy that succeeds but cannot be registered makes the run return E_FAIL.
    EXPECT_EQ(inf->_RunInfSetup("Install", VN_INSTALL), static_cast<DWORD>(E_FAIL));
    EXPECT_EQ(inf->GetResult(), static_cast<DWORD>(VNINF_REGISTRATION_FAILED));
}

TEST_F(RunInfSetupTest, AFailedSectionIsNeverReportedAsSuccess)
{
    CVnPtr<SetupInf> inf = OpenCopyScript("srv.dll");
    RecordingSetupApi* api = inf->UseRecordingSetupApi();
    api->failInstall = true;
    // Even when the failed install leaves ERROR_SUCCESS as its last error, the run returns
    // ERROR_INSTALL_FAILURE rather than 0.
    api->installError = ERROR_SUCCESS;
    EXPECT_EQ(inf->_RunInfSetup("Install", VN_INSTALL), static_cast<DWORD>(ERROR_INSTALL_FAILURE));
    api->installError = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(inf->_RunInfSetup("Install", VN_INSTALL), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // An empty section name or an install type of 0 is rejected before anything is queued.
    EXPECT_EQ(inf->_RunInfSetup("", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(inf->_RunInfSetup("Install", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// What the queue found in its target folders decides what a failed run takes back: the files and folders
// it made go; a file that was there stays (the queue kept no earlier copy), and so does a folder that was.
TEST_F(RunInfSetupTest, AFailedInstallLeavesExactlyWhatWasThereBefore)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
    };
    // In before, a trailing backslash marks a folder to create; any other entry is a file copied
    // in.
    const Case cases[] = {
        {"nothing there", {}},
        {"an empty folder", {"dest\\"}},
        {"an empty target folder", {"dest\\", "dest\\sub\\"}},
        {"one of the files", {"dest\\", "dest\\sub\\", "dest\\sub\\b.dll"}},
        {"someone else's file", {"dest\\", "dest\\sub\\", "dest\\sub\\x.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"a.dll", "b.dll", "c.dll"})
            CopyFixture("ocxserver.dll", name);
        for (const std::string& item : c.before) {
            if (item.back() == '\\')
                ASSERT_TRUE(CreateDirectoryA(Path(item).c_str(), nullptr));
            else
                CopyFixture("ocxserver.dll", item);
        }
        const std::string script =
            std::string(kScript) + "[Install]\r\nCopyFiles=Files\r\n[DestinationDirs]\r\nFiles=-1," +
            Path("dest\\sub") +
            "\r\n[Files]\r\na.dll\r\nb.dll\r\nc.dll\r\n[SourceDisksNames]\r\n1=\"Kit\",,,\r\n"
            "[SourceDisksFiles]\r\na.dll=1\r\nb.dll=1\r\nc.dll=1\r\n";
        CVnPtr<SetupInf> inf = Open(WriteFile("setup.inf", script));
        // Each case first needs a successful run; the take-back is then called directly.
        ASSERT_EQ(inf->_RunInfSetup("Install", VN_INSTALL), 0u);
        ASSERT_TRUE(VnPath::IsFile(Path("dest\\sub\\c.dll")));

        inf->_TakeBackFailedRun();

        // Lists which of the candidate paths still exist, in the same order as before, so the two
        // lists can be compared.
        std::vector<std::string> left;
        for (const char* item : {"dest\\", "dest\\sub\\", "dest\\sub\\a.dll", "dest\\sub\\b.dll",
                                 "dest\\sub\\c.dll", "dest\\sub\\x.txt"})
            if (VnPath::Exists(Path(item)))
                left.emplace_back(item);
        EXPECT_EQ(left, c.before);
        // Clears what a case may have left so the next case starts from nothing.
        for (const char* item : {"dest\\sub\\b.dll", "dest\\sub\\x.txt"})
            DeleteFileA(Path(item).c_str());
        RemoveDirectoryA(Path("dest\\sub").c_str());
        RemoveDirectoryA(Path("dest").c_str());
    }
}

// The value's text; "<none>" when the key or the value is missing.
std::string RegText(const char* path, const char* name)
{
    char data[64] = {};
    DWORD size = sizeof(data);
    if (RegGetValueA(HKEY_CURRENT_USER, path, name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return "<none>";
    return data;
}

bool RegKeyExists(const char* path)
{
    CHKey key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

TEST_F(RunInfSetupTest, AFailedInstallDeletesTheKeysAndValuesItsAddRegCreated)
{
    // Removes keys left by an earlier run, so Kept is the only key that exists beforehand.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VnUnitRollback");
    CHKey kept;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VnUnitRollback\\Kept", 0, nullptr, 0, KEY_WRITE,
                              nullptr, kept.Put(), nullptr),
              ERROR_SUCCESS);
    // A size of 2 includes the terminating null.
    ASSERT_EQ(RegSetValueExA(kept.Get(), "Old", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
              ERROR_SUCCESS);
    // New is added to a key that existed; Old is overwritten; Made and its subkeys are created by
    // the run.
    std::string script = std::string(kScript) + "[Install]\r\nAddReg=Keys\r\n"
                                                "[Keys]\r\n"
                                                "HKCU,Software\\VnUnitRollback\\Kept,New,,\"x\"\r\n"
                                                "HKCU,Software\\VnUnitRollback\\Kept,Old,,\"2\"\r\n"
                                                "HKCU,Software\\VnUnitRollback\\Made\\Deeper,Value,,\"y\"\r\n"
                                                "HKCU,Software\\VnUnitRollback\\Made\\KeyOnly,,0x10\r\n";
    CVnPtr<SetupInf> inf = Open(WriteFile("setup.inf", script));
    ASSERT_EQ(inf->_RunInfSetup("Install", VN_INSTALL), 0u);
    ASSERT_EQ(RegText("Software\\VnUnitRollback\\Made\\Deeper", "Value"), "y");
    // Written by someone else after the run made the key.
    CHKey made;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VnUnitRollback\\Made", 0, KEY_WRITE, made.Put()),
              ERROR_SUCCESS);
    // A value added by someone else keeps Made alive through the take-back.
    ASSERT_EQ(RegSetValueExA(made.Get(), "Theirs", 0, REG_SZ, reinterpret_cast<const BYTE*>("t"), 2),
              ERROR_SUCCESS);

    inf->_TakeBackFailedRun();

    EXPECT_EQ(RegText("Software\\VnUnitRollback\\Kept", "New"), "<none>");
    // Overwritten: SetupAPI kept no earlier value, which the log says.
    EXPECT_EQ(RegText("Software\\VnUnitRollback\\Kept", "Old"), "2");
    // Subkeys the run created are deleted, but their parent stays because it holds a foreign
    // value.
    EXPECT_FALSE(RegKeyExists("Software\\VnUnitRollback\\Made\\Deeper"));
    EXPECT_FALSE(RegKeyExists("Software\\VnUnitRollback\\Made\\KeyOnly"));
    EXPECT_EQ(RegText("Software\\VnUnitRollback\\Made", "Theirs"), "t");
    // Removes everything the test made.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VnUnitRollback");
}

} // namespace
