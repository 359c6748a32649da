/*
 * Runs a caller-supplied body as a Windows own-process service, and also holds the module's
 * cleanup entry point. Dispatch stores the object in a static pointer and then gives its thread to
 * the service control dispatcher. The dispatcher calls ServiceMain and ControlHandler, and those
 * reach the object only through that pointer. Main registers the handler, reports running, runs
 * the body and reports stopped. It shares the status with Report under a mutex.
 */
#include "app/CleanupServiceProcess.h"

#include "app/VnInstModule.h"
#include "cleanup/CleanUp.h"
#include "cleanup/SelfDeletion.h"
#include "platform/FilePrimitives.h"

namespace {

constexpr DWORD kStartWaitHintMs = 120000;

} // namespace

// Non-null only while Dispatch runs; the static callbacks do nothing while it is null.
CVnCleanupServiceProcess* CVnCleanupServiceProcess::s_dispatching = nullptr;

CVnCleanupServiceProcess::CVnCleanupServiceProcess(const CVnWin32API& win32, CLogger log,
                                                   std::function<DWORD()> body)
    : m_win32(win32), m_log(std::move(log)), m_body(std::move(body))
{
}

DWORD CVnCleanupServiceProcess::Dispatch()
{
    // This must be set before StartServiceCtrlDispatcherA, because ServiceMain can be called
    // before that call returns.
    s_dispatching = this;
    // An own-process service: the one entry's name is empty.
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(""), ServiceMain}, {nullptr, nullptr}};
    DWORD result;
    // Blocks until the service has stopped; on success the exit code that Main stored becomes the
    // result.
    if (m_win32.StartServiceCtrlDispatcherA(table)) {
        result = m_status.dwServiceSpecificExitCode;
    } else {
        // Falls back to ERROR_GEN_FAILURE so that a failed dispatch never yields ERROR_SUCCESS.
        result = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
        m_log.Warning("Unable to start service control dispatcher. Error: %d", static_cast<int>(result));
    }
    s_dispatching = nullptr;
    return result;
}

void WINAPI CVnCleanupServiceProcess::ServiceMain(DWORD argc, LPSTR* argv)
{
    if (s_dispatching)
        s_dispatching->Main(argc > 0 && argv ? argv[0] : "");
}

void WINAPI CVnCleanupServiceProcess::ControlHandler(DWORD)
{
    // Every control code, shutdown included, is answered by reporting the current status again; no
    // control changes the state.
    if (s_dispatching)
        s_dispatching->Report();
}

void CVnCleanupServiceProcess::Main(const char* name)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status = {};
        m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        m_status.dwCurrentState = SERVICE_START_PENDING;
        m_status.dwControlsAccepted = SERVICE_ACCEPT_SHUTDOWN;
        m_status.dwWaitHint = kStartWaitHintMs;
        // Registration happens under the lock, so a control that arrives at once waits in Report
        // until m_handle and the state are set.
        m_handle = m_win32.RegisterServiceCtrlHandlerA(name ? name : "", ControlHandler);
        m_status.dwCurrentState = SERVICE_RUNNING;
    }
    Report();
    // The body runs outside the lock, so controls can still report status while it works.
    const DWORD result = m_body();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status.dwServiceSpecificExitCode = result;
        m_status.dwCurrentState = SERVICE_STOPPED;
        // A nonzero body result, for example 5, is reported as ERROR_SERVICE_SPECIFIC_ERROR with 5
        // as the service-specific code; zero reports NO_ERROR.
        m_status.dwWin32ExitCode = result != ERROR_SUCCESS ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
    }
    Report();
}

void CVnCleanupServiceProcess::Report()
{
    std::lock_guard<std::mutex> lock(m_lock);
    SERVICE_STATUS status = m_status;
    // With no handle, because registration failed, the warning logs whatever GetLastError still
    // holds.
    if (!m_handle || !m_win32.SetServiceStatus(m_handle, &status))
        m_log.Warning("Unable to set cleanup service status. Error: %d", static_cast<int>(GetLastError()));
}

DWORD CVnInstModule::Cleanup()
{
    const CLogger& log = GetLog();
    log.Detail("In Cleanup()");
    CVnPtr<CCleanUp> list;
    DWORD result = ERROR_SUCCESS;
    if (CreateCleanUp(nullptr, list.Put())) {
        log.Detail("..Successfully created instance of cleanup class. Running cleanup");
        result = list->CleanUp(TRUE);
    } else {
        log.Error("..Failed to create an instance of cleanup class. Not running cleanup");
        log.Detail(
            "..Since this is the execution of the -cleanup command, the process is running in a temporary "
            "directory. So setting current process for deletion");
        // On this path result stays ERROR_SUCCESS, so the cleanup run still reports success.
        VnDeleteSelf(ModulePath, DeleteDirectoryTree);
    }
    log.Detail("Cleanup() returns %d", static_cast<int>(result));
    return result;
}
