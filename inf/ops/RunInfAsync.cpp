/*
 * Runs each child script of a section on its own thread. _ProcessInfsAsync reads every line into a
 * reference-counted VnAsyncJob, then starts one thread per job. The thread fills its job's result,
 * installed items and journal, then sets done. WaitForAsyncInfs must come later: it waits a
 * bounded time for the threads held in m_asyncThreads and merges every record in m_asyncJobs into
 * this script's result, placed items and journal. A job counts as finished only once its done flag
 * is set.
 */
#include "inf/ops/SubInf.h"

#include "log/ExceptionBarrier.h"
#include "platform/WaitAll.h"

#include <new>

DWORD CInfFile::_ProcessInfsAsync(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ProcessInfsAsync()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_ProcessInfs() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to find the number of the sub INFs to progress");
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    // Unlike the one-at-a-time walk, an empty section ends here with success and nothing is
    // started.
    if (count == 0 || count == -1) {
        m_log.Warning("..Warning! There are no entries in this section");
        return ERROR_SUCCESS;
    }
    // Each child gets its slice of this command's share before any thread starts, so that no thread
    // reads the parent's progress while the parent moves on.
    VnProgress::BeginSubInfs(m_progress, count);
    m_log.Detail("..Progress information for each sub INF will be reported in increments of %u",
                 static_cast<unsigned>(m_progress.subInfShare));
    std::vector<CVnPtr<VnAsyncJob>> jobs;
    // When any line cannot be read, no thread starts and the records read so far go away with the
    // local vector.
    DWORD result = _ReadAsyncJobs(section, count, installType, jobs);
    if (result == ERROR_SUCCESS) {
        std::vector<VnAsyncJob*> started;
        for (const CVnPtr<VnAsyncJob>& job : jobs)
            started.push_back(job.Get());
        result = _RunInfAsync(started, installType);
        // Records are kept even for jobs whose thread did not start, so that the later merge sees
        // every line.
        for (CVnPtr<VnAsyncJob>& job : jobs)
            m_asyncJobs.push_back(std::move(job));
    }
    m_log.Detail("CInfFileFactoryInstall::_ProcessInfsAsync() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ReadAsyncJobs(const char* section, LONG count, DWORD installType,
                               std::vector<CVnPtr<VnAsyncJob>>& jobs)
{
    m_log.Detail("..Browsing section [%s]", section);
    for (DWORD index = 0; index < static_cast<DWORD>(count); ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, section, index, &line)) {
            DWORD error = GetLastError();
            m_log.Error("SetupGetLineByIndex(%s) failed for index %d. ErrorCode: %u", section,
                        static_cast<int>(index), static_cast<unsigned>(error));
            // A failed read that left no error code still fails the section.
            return error ? error : ERROR_INVALID_DATA;
        }
        VnText key = _GetStringField(0, &line);
        VnText value = _GetStringField(1, &line);
        CVnPtr<VnAsyncJob> job(new (std::nothrow) VnAsyncJob());
        if (!job) {
            m_log.Critical("FATAL. Not enough memory");
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // A missing key or value becomes an empty string, so the request never sees a null
        // pointer.
        job->scriptName = key ? key.get() : "";
        job->destination = value ? value.get() : "";
        job->installType = installType;
        job->section = section;
        job->line = static_cast<LONG>(line.Line);
        job->logName = m_infName;
        job->request = _MakeSubInfRequest(VnSubInfForm::Async, job->scriptName.c_str(),
                                          job->destination.c_str(), installType);
        // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT this call adds a reference to the
        // module containing the progress callback. The handle is kept in the job, so that module
        // stays loaded while a thread may still call into it.
        if (job->request.progressCallback)
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                               reinterpret_cast<LPCSTR>(job->request.progressCallback),
                               job->handlerModule.Put());
        jobs.push_back(std::move(job));
    }
    return ERROR_SUCCESS;
}

DWORD CInfFile::_RunInfAsync(std::span<VnAsyncJob* const> jobs, DWORD)
{
    m_log.Detail("In CInfFile::_RunInfAsync()");
    m_log.Detail("..Kicking off A Thread for every entry in this INF Section.");
    DWORD result = ERROR_SUCCESS;
    for (VnAsyncJob* job : jobs) {
        // Taken before the thread exists, so the record outlives the parent's copies. It is given
        // back right away when no thread can be started.
        job->AddRef(); // the thread's own
        CHandle thread(CreateThread(nullptr, 0, &CInfFile::_AsyncInfThread, job, 0, nullptr));
        if (!thread) {
            DWORD error = GetLastError();
            result = error ? error : ERROR_NOT_ENOUGH_MEMORY;
            job->Release();
            // Marked done so the merge does not report it as still running.
            job->done = true;
            m_log.Error("..Thread created failed for %s.", job->scriptName.c_str());
            continue;
        }
        m_log.Detail("..Thread created for %s.", job->scriptName.c_str());
        m_asyncThreads.push_back(std::move(thread));
    }
    m_log.Detail("..CInfFile::_RunInfAsync() return %d.", static_cast<int>(result));
    return result;
}

DWORD WINAPI CInfFile::_AsyncInfThread(LPVOID parameter)
{
    // Adopts the reference added for this thread before CreateThread.
    CVnPtr<VnAsyncJob> job(static_cast<VnAsyncJob*>(parameter));
    // A log object of its own, appending to the parent's file: log objects are not shared by threads.
    CLogger log(job->logName.c_str());
    if (!job->request.appId.empty())
        log.SetAppId(job->request.appId.c_str());
    bool created = false;
    // The child runs with this thread's logger and writes its placed items and journal straight
    // into the job record.
    DWORD result = VnRunGuarded(log, "The sub-INF's thread", [&] {
        return _RunSubInf(log, job->request, &created, job->installed, job->journal);
    });
    if (created)
        log.Detail("..Sub-Inf (%s) execution returns %d", job->request.path.c_str(),
                   static_cast<int>(result));
    job->result = result;
    // The release store pairs with the acquire load in _MergeAsyncResult, so result, installed and
    // journal are visible once done reads true.
    job->done.store(true, std::memory_order_release);
    return !created || VnSubInfFailed(job->installType, result) ? ERROR_INSTALL_FAILURE : ERROR_SUCCESS;
}

void CInfFile::WaitForAsyncInfs()
{
    if (!m_asyncThreads.empty()) {
        m_log.Detail("Start to wait for completing %d async infs", static_cast<int>(m_asyncThreads.size()));
        std::vector<HANDLE> handles;
        for (const CHandle& thread : m_asyncThreads)
            handles.push_back(thread.Get());
        // Waits at most m_asyncWaitMs for all threads together.
        DWORD wait = VnWaitForAll(handles, m_asyncWaitMs);
        m_log.Detail("Finish waiting for async infs, dwRet = %d", static_cast<int>(wait));
        if (wait == WAIT_FAILED)
            m_log.Error("..Waiting for async infs failed. Error: %u", static_cast<unsigned>(GetLastError()));
        // The handles are dropped even when threads are still running; each running thread keeps
        // its own reference to its record.
        m_asyncThreads.clear();
    }
    for (CVnPtr<VnAsyncJob>& job : m_asyncJobs)
        _MergeAsyncResult(*job.Get());
    // A thread still running keeps its own reference to its record.
    m_asyncJobs.clear();
}

void CInfFile::_MergeAsyncResult(VnAsyncJob& job)
{
    DWORD result = job.result;
    // A job not done by now contributes neither placed items nor journal.
    if (job.done.load(std::memory_order_acquire)) {
        m_log.Detail("..Async sub-Inf (%s) returned %d", job.request.path.c_str(), static_cast<int>(result));
        m_placedItems.insert(m_placedItems.end(), job.installed.begin(), job.installed.end());
        m_journal.Append(job.journal);
    } else {
        // Still running after the wait: an installation cannot count it as done.
        result = (job.installType & VN_INSTALL) ? static_cast<DWORD>(VNINF_FAILURE) : VNINF_SUCCESS;
        m_log.Error("..Async sub-Inf (%s) is still running; its result is not known",
                    job.request.path.c_str());
    }
    SetResult(result);
    // Only the first failing job is recorded, and only when no failed line or section was recorded
    // before.
    if (VnSubInfFailed(job.installType, result) && m_failedLine < 0 && m_failedSection.empty()) {
        m_failedLine = job.line;
        m_failedSection = job.section;
    }
}
