/*
 * Tests the sub-INF commands in their three forms. It starts with the pure path and result rules.
 * On the fixture it then checks which child script runs, how a child's result rises into the
 * parent, how bad lines and unreadable files are treated, and how progress is shared among
 * children. Parents are written with a [Kids] section of key=destination lines and run through
 * SubInfScript::Command. The asynchronous form only starts work, so tests call WaitForAsyncInfs
 * before reading results or marks.
 */
#include "SubInfFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

const char* FormName(VnSubInfForm form)
{
    // Any form other than RunInf and RunInf2 is named runinfasync.
    return form == VnSubInfForm::RunInf    ? "runinf"
           : form == VnSubInfForm::RunInf2 ? "runinf2"
                                           : "runinfasync";
}

// Every form, in the order the loops try them.
constexpr VnSubInfForm kForms[] = {VnSubInfForm::RunInf, VnSubInfForm::RunInf2, VnSubInfForm::Async};

// Asynchronous children call RecordProgress from their own threads, so the shared vector is
// guarded by this mutex.
std::mutex g_reportedLock;
std::vector<DWORD> g_reported;

// Has the progress callback's shape; the first argument is ignored and only the percent is kept.
void RecordProgress(const char*, DWORD percent)
{
    std::lock_guard<std::mutex> lock(g_reportedLock);
    g_reported.push_back(percent);
}

} // namespace

TEST(SubInfPath, EachFormFindsItsScriptAsInstallingOrUninstallingAsks)
{
    struct Case
    {
        VnSubInfForm form;
        bool installing;
        const char* key;
        const char* destination;
        const char* path;
    } cases[] = {
        {VnSubInfForm::RunInf, true, "child.inf", "x", "C:\\W\\child.inf"},
        {VnSubInfForm::RunInf, false, "child.inf", "C:\\Pkg\\c.inf", "C:\\Pkg\\c.inf"},
        {VnSubInfForm::RunInf2, true, "child.inf", "child.inf", "C:\\W\\child.inf"},
        {VnSubInfForm::RunInf2, true, "Child.INF", "child.inf", "C:\\W\\Child.INF"},
        {VnSubInfForm::RunInf2, true, "child.inf", "C:\\Pkg", "C:\\Pkg\\child.inf"},
        {VnSubInfForm::RunInf2, true, "sub\\child.inf", "C:\\Pkg\\", "C:\\Pkg\\sub\\child.inf"},
        {VnSubInfForm::RunInf2, false, "child.inf", "C:\\Pkg\\c.inf", "C:\\Pkg\\c.inf"},
        {VnSubInfForm::Async, true, "child.inf", "", "child.inf"},
        {VnSubInfForm::Async, true, "child.inf", "child.inf", "C:\\W\\child.inf"},
        {VnSubInfForm::Async, true, "child.inf", "C:\\Pkg", "C:\\Pkg\\child.inf"},
        {VnSubInfForm::Async, true, "", "", ""},
        {VnSubInfForm::Async, false, "child.inf", "", ""},
    };
    // The working folder is C:\W in every case. RunInf installing ignores the destination x and
    // joins the key to C:\W, while uninstalling takes the destination as the whole path. RunInf2
    // treats C:\Pkg as a folder and appends the key, adding no second backslash after C:\Pkg\. A
    // destination equal to the key, in any case, resolves to the working folder with the key's own
    // spelling. Async with an empty destination gives the bare key when installing and an empty
    // path when uninstalling.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FormName(c.form) << (c.installing ? " install " : " uninstall ")
                                        << c.key << " = " << c.destination);
        EXPECT_EQ(VnSubInfPath(c.form, c.installing, "C:\\W", c.key, c.destination), c.path);
    }
}

TEST(SubInfResult, AChildFailsItsLineOnlyWhileInstallingAndOnlyWithAFailure)
{
    struct Case
    {
        DWORD installType;
        DWORD childResult;
        bool failed;
    } cases[] = {
        {VN_INSTALL, 0, false},   {VN_INSTALL, 1, false},    {VN_INSTALL, 3, true},
        {VN_INSTALL, 14, true},   {VN_INSTALL, 15, true},    {VN_INSTALL, 99, true},
        {VN_UNINSTALL, 3, false}, {VN_UNINSTALL, 99, false}, {VN_INSTALL | VN_FACTORY_INSTALL, 3, true}};
    // Only an install with a child result other than 0 or 1 fails the line. Results 3, 14, 15 and
    // 99 fail it, any result passes while uninstalling, and the factory bit beside VN_INSTALL
    // changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.installType << " / " << c.childResult);
        EXPECT_EQ(VnSubInfFailed(c.installType, c.childResult), c.failed);
    }
}

TEST_F(SubInfTest, EachFormRunsTheScriptItsPathRuleNames)
{
    WriteChild("child.inf", ChildKind::Succeeds, "WORK");
    // The pkg folder must exist before the packaged child can be written into it.
    CreateDirectoryA(Path("pkg").c_str(), nullptr);
    std::string packaged = WriteChild("pkg\\child.inf", ChildKind::Succeeds, "PKG");
    struct Case
    {
        VnSubInfForm form;
        DWORD installType;
        std::string destination;
        const char* ran;
    } cases[] = {
        {VnSubInfForm::RunInf, VN_INSTALL, "x", "WORK"},
        {VnSubInfForm::RunInf, VN_UNINSTALL, packaged, "PKG"},
        {VnSubInfForm::RunInf2, VN_INSTALL, "child.inf", "WORK"},
        {VnSubInfForm::RunInf2, VN_INSTALL, Path("pkg"), "PKG"},
        {VnSubInfForm::RunInf2, VN_UNINSTALL, packaged, "PKG"},
        {VnSubInfForm::Async, VN_INSTALL, "child.inf", "WORK"},
        {VnSubInfForm::Async, VN_INSTALL, Path("pkg"), "PKG"},
        {VnSubInfForm::Async, VN_UNINSTALL, packaged, "PKG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FormName(c.form) << " " << c.installType << " " << c.destination);
        // Both marks are cleared on each pass, so the checks see only this case's child.
        SetEnvironmentVariableA("VNSUB_WORK", nullptr);
        SetEnvironmentVariableA("VNSUB_PKG", nullptr);
        auto parent =
            Open(WriteScript("setup.inf", "[Kids]\nchild.inf=\"" + c.destination + "\"\n"), c.installType);
        EXPECT_EQ(parent->Command(c.form, "Kids", c.installType), 0u);
        // Waiting is called for every form so one loop also covers Async, whose children may still
        // be running.
        parent->WaitForAsyncInfs();
        EXPECT_EQ(parent->GetResult(), 0u);
        EXPECT_TRUE(Ran(c.ran));
        // The other mark must stay unset, which shows that the rule picked exactly one script:
        // WORK from the working folder or PKG from pkg.
        EXPECT_FALSE(Ran(std::string(c.ran) == "PKG" ? "WORK" : "PKG"));
    }
}

TEST_F(SubInfTest, RunInf2RunsItsChildFromAPrivateCopyThatTheCleanupListRemoves)
{
    WriteChild("child.inf", ChildKind::Succeeds, "WORK");
    auto parent = Open(WriteScript("setup.inf", "[Kids]\nchild.inf=child.inf\n"));
    EXPECT_EQ(parent->Command(VnSubInfForm::RunInf2, "Kids", VN_INSTALL), 0u);

    // The section comes back as NUL-separated entries, and copying it into a string keeps only the
    // first. That entry must point into the private temp folder and end in =1.
    char entries[4096] = {};
    GetPrivateProfileSectionA("{TEST-APP}", entries, sizeof(entries), Path("cleanup.ini").c_str());
    std::string entry = entries;
    EXPECT_NE(entry.find("\\Varnex\\Temp\\qxz"), std::string::npos) << entry;
    EXPECT_EQ(entry.substr(entry.size() - 2), "=1") << entry;
}

// A reinstallation before the restart withdraws the queued deletions of what it installed,
// the files its children placed included.
TEST_F(SubInfTest, WhatTheChildrenPlacedCountsAsInstalledByTheParent)
{
    VnTest::WriteTextFile(Path("item.txt"), "item");
    for (VnSubInfForm form : {VnSubInfForm::RunInf, VnSubInfForm::Async}) {
        SCOPED_TRACE(FormName(form));
        // Each form places its file in its own folder, so the second pass cannot match the first
        // pass's file.
        const std::string folder = Path(std::string("placed\\") + FormName(form));
        WriteScript("placer.inf", "[installer_config]\n[Install_NT]\nFiles=rencopy\n[Files]\nitem.txt=\"" +
                                      folder + "\"\n[Uninstall_NT]\nNothing=nosuchcommand\n");
        auto parent = Open(WriteScript("setup.inf", "[Kids]\nplacer.inf=placer.inf\n"));
        EXPECT_EQ(parent->Command(form, "Kids", VN_INSTALL), 0u);
        parent->WaitForAsyncInfs();
        // The parent's installed items hold exactly the one file its child copied.
        EXPECT_EQ(parent->InstalledItems(), std::vector<std::string>{folder + "\\item.txt"});
    }
}

TEST_F(SubInfTest, ChildResultsRiseInTheParentAndFailAnInstallLineWith1603)
{
    struct Case
    {
        const char* name;
        ChildKind kind;
        bool written;
        DWORD lineResult;
        DWORD parentResult;
    } cases[] = {
        {"succeeds", ChildKind::Succeeds, true, 0, 0},
        {"needs a restart", ChildKind::NeedsRestart, true, 0, 1},
        {"fails", ChildKind::Fails, true, ERROR_INSTALL_FAILURE, 3},
        {"finds a newer version", ChildKind::NewerThere, true, ERROR_INSTALL_FAILURE, 15},
        {"is missing", ChildKind::Succeeds, false, ERROR_INSTALL_FAILURE, 3},
    };
    for (VnSubInfForm form : kForms)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << FormName(form) << ": the child " << c.name);
            std::string parentPath =
                WriteScript("setup.inf", "[Kids]\nfirst.inf=first.inf\nchild.inf=child.inf\n"
                                         "after.inf=after.inf\n");
            WriteChild("first.inf", ChildKind::Succeeds, "FIRST");
            // child.inf is deleted on each pass, so the missing case cannot find the file left by
            // an earlier pass.
            DeleteFileA(Path("child.inf").c_str());
            if (c.written)
                WriteChild("child.inf", c.kind, "CHILD");
            WriteChild("after.inf", ChildKind::Succeeds, "AFTER");
            // Only AFTER is cleared because it alone is checked; its mark shows whether the
            // section went on past the child.
            SetEnvironmentVariableA("VNSUB_AFTER", nullptr);
            auto parent = Open(parentPath);

            DWORD result = parent->Command(form, "Kids", VN_INSTALL);
            if (form == VnSubInfForm::Async) {
                // The command only starts the threads; the results count once they are waited for.
                EXPECT_EQ(result, 0u);
                parent->WaitForAsyncInfs();
            } else {
                // For the sequential forms a failing child turns the line result into 1603, while
                // the parent result takes the child's own value, for example 15. A restart child
                // leaves the line at 0 but raises the parent to 1.
                EXPECT_EQ(result, c.lineResult);
            }
            EXPECT_EQ(parent->GetResult(), c.parentResult);
            // A failed line stops the section; asynchronous children all run.
            EXPECT_EQ(Ran("AFTER"), form == VnSubInfForm::Async || c.lineResult == 0);
            // A line of -1 and an empty section name mean that no line failed.
            EXPECT_EQ(parent->GetFailedLine(), c.lineResult ? 1 : -1);
            EXPECT_EQ(parent->GetFailedSection(), c.lineResult ? "Kids" : "");
        }
}

// Installing, a script that cannot be opened is never skipped: where a user could create the missing
// file, the next run would carry out theirs. Uninstalling, one already gone is.
TEST_F(SubInfTest, FilesThatAreNoScriptAndOverlongFieldsFailAnInstallLineAndAreSkippedUninstalling)
{
    // A 300-character stem pushes the key beyond MAX_PATH's 260, and the 1000-character
    // destination does the same for the path.
    std::string longName(300, 'n');
    VnTest::WriteTextFile(Path("text.inf"), "just words, no sections\n");
    // The explicit length of six keeps the bytes after the embedded zero that a plain literal
    // would cut off.
    VnTest::WriteTextFile(Path("binary.inf"), std::string("\x4d\x5a\x00\xff\xfe\x01", 6));
    struct Case
    {
        const char* name;
        std::string line;
    } cases[] = {
        {"plain text", "text.inf=text.inf"},
        {"binary bytes", "binary.inf=binary.inf"},
        {"an overlong key", longName + ".inf=" + longName + ".inf"},
        {"an overlong destination", "child.inf=C:\\" + std::string(1000, 'd')},
        {"a key with a drive", "C:\\child.inf=x"},
    };
    for (VnSubInfForm form : kForms)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << FormName(form) << ": " << c.name);
            auto parent = Open(WriteScript("setup.inf", "[Kids]\n" + c.line + "\n"));
            const DWORD result = parent->Command(form, "Kids", VN_INSTALL);
            parent->WaitForAsyncInfs();
            // Installing, the sequential forms fail the line with 1603 and Async returns 0 from
            // the command, yet every form leaves the parent result at VNINF_FAILURE.
            EXPECT_EQ(result, form == VnSubInfForm::Async ? 0u : static_cast<DWORD>(ERROR_INSTALL_FAILURE));
            EXPECT_EQ(parent->GetResult(), static_cast<DWORD>(VNINF_FAILURE));
            // The same line while uninstalling is skipped: both the command and the parent result
            // are 0.
            auto uninstalling = Open(WriteScript("setup.inf", "[Kids]\n" + c.line + "\n"), VN_UNINSTALL);
            EXPECT_EQ(uninstalling->Command(form, "Kids", VN_UNINSTALL), 0u);
            uninstalling->WaitForAsyncInfs();
            EXPECT_EQ(uninstalling->GetResult(), 0u);
        }
}

TEST_F(SubInfTest, SequentialLinesWithoutScriptOrDestinationFailWith87)
{
    for (VnSubInfForm form : {VnSubInfForm::RunInf, VnSubInfForm::RunInf2})
        for (const char* line : {"child.inf=", "=x"}) {
            SCOPED_TRACE(testing::Message() << FormName(form) << ": " << line);
            auto parent = Open(WriteScript("setup.inf", std::string("[Kids]\n") + line + "\n"));
            // An empty destination or an empty key is refused with 87, and the failed line is 0,
            // the first one.
            EXPECT_EQ(parent->Command(form, "Kids", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(parent->GetFailedLine(), 0);
        }
    auto parent = Open(WriteScript("setup.inf", "[Kids]\nchild.inf=x\n"));
    for (VnSubInfForm form : kForms) {
        // An empty section name or an install type of 0 is refused with 87 by every form.
        EXPECT_EQ(parent->Command(form, "", VN_INSTALL), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(parent->Command(form, "Kids", 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A section the script lacks starts no asynchronous job and still returns 0.
    EXPECT_EQ(parent->Command(VnSubInfForm::Async, "Empty", VN_INSTALL), 0u);
    EXPECT_TRUE(parent->m_asyncJobs.empty());
}

TEST_F(SubInfTest, EachChildReportsWithinItsShareOfTheCommand)
{
    struct Case
    {
        VnSubInfForm form;
        int children;
        DWORD position, increment;
        std::vector<DWORD> reported;
    } cases[] = {
        // Each child reports its start, its one command's end and its end once more.
        {VnSubInfForm::RunInf, 4, 0, 20, {0, 5, 5, 5, 10, 10, 10, 15, 15, 15, 20, 20}},
        {VnSubInfForm::RunInf2, 3, 40, 20, {40, 46, 46, 46, 52, 52, 52, 58, 58}},
        {VnSubInfForm::Async, 3, 40, 20, {40, 46, 46, 46, 52, 52, 52, 58, 58}},
        // A share of 0: the children report nothing.
        {VnSubInfForm::RunInf, 3, 10, 2, {}},
        {VnSubInfForm::Async, 3, 10, 2, {}},
    };
    // Each child's share is the increment divided by the children, rounded down. With 4 children
    // of 20, child i reports 5i at its start and 5(i+1) twice. With 3 children of 20 the share is
    // 6, giving 40 to 58 and leaving 60 unreached. With 3 children of 2 the share is 0 and nothing
    // is reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << FormName(c.form) << ", " << c.children << " children of " << c.increment);
        std::string kids = "[Kids]\n";
        for (int i = 0; i < c.children; ++i) {
            std::string name = "c" + std::to_string(i) + ".inf";
            WriteChild(name, ChildKind::Succeeds, "C" + std::to_string(i));
            kids += name + "=" + name + "\n";
        }
        auto parent = Open(WriteScript("setup.inf", kids));
        parent->m_progressCallback = RecordProgress;
        parent->m_progress.position = c.position;
        parent->m_progress.increment = c.increment;
        // The shared vector is cleared per case so only this command's reports are compared.
        g_reported.clear();

        EXPECT_EQ(parent->Command(c.form, "Kids", VN_INSTALL), 0u);
        parent->WaitForAsyncInfs();
        // Threads report in any order.
        std::sort(g_reported.begin(), g_reported.end());
        EXPECT_EQ(g_reported, c.reported);
        // The children's cursor never passes the end of the command's share, position plus
        // increment.
        EXPECT_LE(parent->m_progress.subInfCursor, c.position + c.increment);
    }
}
