#pragma once
#include "log/Logger.h"
#include "platform/VnWin32API.h"

#include <windows.h>

#include <functional>
#include <mutex>

// The process as the cleanup service: the dispatcher of an own-process service, its main and its
// control handler. The body runs on the service's thread; its result becomes the service-specific
// exit code.
class CVnCleanupServiceProcess
{
public:
    CVnCleanupServiceProcess(const CVnWin32API& win32, CLogger log, std::function<DWORD()> body);
    CVnCleanupServiceProcess(const CVnCleanupServiceProcess&) = delete;
    CVnCleanupServiceProcess& operator=(const CVnCleanupServiceProcess&) = delete;

    // The body's result once the service stopped, or the dispatcher's error (1063 when the
    // process was started from a console).
    DWORD Dispatch();

private:
    static void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
    static void WINAPI ControlHandler(DWORD control);
    void Main(const char* name);
    void Report();

    // The service callbacks carry no context: they reach the one dispatching object through it.
    static CVnCleanupServiceProcess* s_dispatching;

    const CVnWin32API& m_win32;
    CLogger m_log;
    std::function<DWORD()> m_body;
    std::mutex m_lock;
    SERVICE_STATUS m_status{};
    SERVICE_STATUS_HANDLE m_handle = nullptr;
};
