/*
 * Tests the running of child scripts on threads. VnWaitForAll must wait on more handles than a
 * single WaitForMultipleObjects call accepts. With 200 children, one failing child fails the
 * parent at its own line, and a failed child undoes the install. Records of children still running
 * when the wait gives up stay alive until their threads end. Concurrent SetDirectoryId calls must
 * not interfere. Progress callbacks run on child threads and share the globals below with the
 * test.
 */
#include "SubInfFixture.h"

#include "platform/Handles.h"
#include "platform/WaitAll.h"

#include <atomic>
#include <vector>

namespace {

// Atomic because many child threads call CountReport at once.
std::atomic<int> g_reports{0};
// Set by the test before it starts children, so HoldChildren can let the main thread's reports
// pass.
DWORD g_mainThread = 0;
HANDLE g_release = nullptr;

void CountReport(const char*, DWORD)
{
    ++g_reports;
}

// Children's reports wait until the test lets them go.
void HoldChildren(const char*, DWORD)
{
    // Only reports from other threads block, each for up to 60 seconds, until the release event is
    // set.
    if (GetCurrentThreadId() != g_mainThread)
        WaitForSingleObject(g_release, 60000);
}

std::string ManyLines(int count, const std::string& line)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

} // namespace

TEST(WaitForAll, MoreHandlesThanOneWaitTakesAreWaitedForInGroups)
{
    std::vector<CHandle> events;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 200; ++i) {
        events.emplace_back(CreateEventA(nullptr, TRUE, TRUE, nullptr));
        handles.push_back(events.back().Get());
    }
    // The platform's own limit, which the engine must stay under.
    SetLastError(0);
    // 65 handles is one more than the platform's MAXIMUM_WAIT_OBJECTS of 64, so the call fails
    // with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(WaitForMultipleObjects(65, handles.data(), TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // All 200 manual-reset events start signalled, so the grouped wait succeeds at once.
    EXPECT_EQ(VnWaitForAll(handles, 0), WAIT_OBJECT_0);
    ResetEvent(handles[150]);
    // With one of the 200 unsignalled, the whole wait times out after 20 ms.
    EXPECT_EQ(VnWaitForAll(handles, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    // An empty list counts as success; a null handle makes the wait fail.
    EXPECT_EQ(VnWaitForAll({}, 0), WAIT_OBJECT_0);
    EXPECT_EQ(VnWaitForAll({handles[0], nullptr}, 0), WAIT_FAILED);
}

TEST_F(SubInfTest, TwoHundredChildrenAllRunAndOneFailureFailsTheParentAtItsLine)
{
    WriteChild("child.inf", ChildKind::Succeeds, "CHILD");
    WriteChild("bad.inf", ChildKind::Fails, "BAD");
    std::string lines =
        ManyLines(150, "child.inf=child.inf") + "bad.inf=bad.inf\n" + ManyLines(49, "child.inf=child.inf");
    auto parent = Open(WriteScript("setup.inf", "[Kids]\n" + lines));
    parent->m_progressCallback = CountReport;
    parent->m_progress.end = 1000;
    parent->m_progress.increment = 1000;
    g_reports = 0;

    EXPECT_EQ(parent->Command(VnSubInfForm::Async, "Kids", VN_INSTALL), 0u);
    // Each of the 200 section lines gets its own thread.
    EXPECT_EQ(parent->m_asyncThreads.size(), 200u);
    parent->WaitForAsyncInfs();

    // Each child reports its start and its command; those that succeed their end once more.
    EXPECT_EQ(g_reports, 199 * 3 + 2);
    EXPECT_EQ(parent->GetResult(), 3u);
    EXPECT_EQ(parent->GetFailedSection(), "Kids");
    EXPECT_EQ(parent->GetFailedLine(), 150);
    // After the wait, neither the threads nor the job records are kept.
    EXPECT_TRUE(parent->m_asyncThreads.empty());
    EXPECT_TRUE(parent->m_asyncJobs.empty());
}

TEST_F(SubInfTest, AFailedAsynchronousChildFailsTheRunAndItsInstallIsUndone)
{
    WriteChild("child.inf", ChildKind::Succeeds, "CHILD");
    WriteChild("bad.inf", ChildKind::Fails, "BAD");
    std::string script = WriteScript("setup.inf", "[Install_NT]\nKids=runinfasync\nLater=nosuchcommand\n"
                                                  "[Kids]\nchild.inf=child.inf\nbad.inf=bad.inf\n");
    // The TRUE copies the script to a private working folder, which a failed run deletes.
    auto parent = Open(script, VN_INSTALL, TRUE);
    std::string working = parent->GetWorkingFolder();
    // The children are opened in the private copy's folder.
    CopyFileA(Path("child.inf").c_str(), (working + "\\child.inf").c_str(), FALSE);
    CopyFileA(Path("bad.inf").c_str(), (working + "\\bad.inf").c_str(), FALSE);

    EXPECT_EQ(parent->Run(VN_INSTALL), 3u);
    EXPECT_TRUE(Ran("CHILD"));
    EXPECT_TRUE(Ran("BAD"));
    EXPECT_EQ(parent->GetFailedSection(), "Kids");
    // bad.inf is the second line of [Kids], so the zero-based failed line is 1.
    EXPECT_EQ(parent->GetFailedLine(), 1);
    EXPECT_FALSE(VnTest::Exists(working)) << "a failed install deletes its private copy";
}

TEST_F(SubInfTest, RecordsOfChildrenStillRunningAfterTheWaitStayWithTheirThreads)
{
    WriteChild("child.inf", ChildKind::Succeeds, "CHILD");
    auto parent = Open(WriteScript("setup.inf", "[Kids]\n" + ManyLines(3, "child.inf=child.inf")));
    CHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    g_release = release.Get();
    g_mainThread = GetCurrentThreadId();
    parent->m_progressCallback = HoldChildren;
    parent->m_progress.increment = 30;
    // With no wait time, WaitForAsyncInfs gives up while the held children are still running.
    parent->m_asyncWaitMs = 0;

    ASSERT_EQ(parent->Command(VnSubInfForm::Async, "Kids", VN_INSTALL), 0u);
    std::vector<CHandle> threads;
    std::vector<HANDLE> handles;
    for (const CHandle& thread : parent->m_asyncThreads) {
        HANDLE copy = nullptr;
        // Copies the thread handles with SYNCHRONIZE so the test can wait on them after the parent
        // has dropped its own.
        DuplicateHandle(GetCurrentProcess(), thread.Get(), GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
        threads.emplace_back(copy);
        handles.push_back(copy);
    }
    // The test's own reference keeps this record alive after the parent clears its list.
    CVnPtr<VnAsyncJob> job = parent->m_asyncJobs.front();
    parent->WaitForAsyncInfs();

    // Unfinished children cannot count as installed.
    EXPECT_EQ(parent->GetResult(), 3u);
    EXPECT_TRUE(parent->m_asyncJobs.empty());
    EXPECT_FALSE(job->done);
    // The AddRef and Release pair reads the reference count without changing it.
    job->AddRef();
    EXPECT_EQ(job->Release(), 2) << "the test's reference and the running thread's";

    SetEvent(release.Get());
    // Once released, every child thread ends within the minute.
    ASSERT_EQ(VnWaitForAll(handles, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(job->done);
    EXPECT_EQ(job->result, 0u);
    job->AddRef();
    EXPECT_EQ(job->Release(), 1) << "the thread let go of its record";
}

// Scripts on threads set their directory IDs at the same time. Wine keeps them in one unguarded
// process-wide table (Windows keeps them per script), so unserialised calls corrupt its heap.
TEST_F(SubInfTest, ScriptsOnThreadsSetTheirDirectoryIdsSafely)
{
    std::string script = WriteScript("ids.inf", "[Install_NT]\n");
    struct Worker
    {
        std::string script;
        static DWORD WINAPI Run(LPVOID parameter)
        {
            const Worker* worker = static_cast<const Worker*>(parameter);
            CVnSetupAPI api;
            api.Init();
            UINT errorLine = 0;
            // Each thread opens its own handle on the same script.
            HINF inf = api.OpenInfFile(worker->script.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
            for (DWORD round = 0; round < 300; ++round)
                for (DWORD id = 49000; id < 49010; ++id)
                    api.SetDirectoryId(inf, id + (round % 7) * 100, "C:\\Some\\Folder");
            api.CloseInfFile(inf);
            return 0;
        }
    } worker{script};
    std::vector<CHandle> threads;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 8; ++i) {
        // All eight threads share one worker, which they only read.
        threads.emplace_back(CreateThread(nullptr, 0, &Worker::Run, &worker, 0, nullptr));
        handles.push_back(threads.back().Get());
    }
    EXPECT_EQ(VnWaitForAll(handles, 120000), WAIT_OBJECT_0);
}
