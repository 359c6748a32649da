/*
 * Runs a hidden tool window on its own thread, and its window procedure returns 0 for
 * WM_QUERYENDSESSION. Start creates the thread and blocks until the thread has a message queue or
 * has ended. ThreadMain creates a zero-size popup with an empty region and pumps messages until
 * WM_QUIT. Stop posts WM_QUIT to the saved thread id and waits.
 */
#include "app/MessageWindow.h"

namespace {
const char kClassName[] = "VnInstMessageWindow";
}

LRESULT CALLBACK VnMessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Returning 0 refuses the end of the session; every other message takes the default path.
    if (message == WM_QUERYENDSESSION)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI CMessageWindowThread::ThreadMain(void* ready)
{
    // The queue must exist before the starter returns, or its WM_QUIT could be lost.
    MSG msg;
    // Peeking creates the thread's message queue without removing any message.
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(static_cast<HANDLE>(ready));

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = VnMessageWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    // A class left by an earlier message thread of this process is still good.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return GetLastError();
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "Varnex Installer", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (!window)
        return GetLastError();
    // The empty region leaves nothing visible, and SW_SHOWNA shows the window without activating
    // it.
    SetWindowRgn(window, CreateRectRgn(0, 0, 0, 0), FALSE);
    ShowWindow(window, SW_SHOWNA);

    BOOL got;
    // GetMessageA returns -1 on error and 0 on WM_QUIT, so both values end the loop.
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            DWORD error = GetLastError();
            DestroyWindow(window);
            return error;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    // WM_QUIT's wParam becomes the exit code; Stop posts 0.
    return static_cast<DWORD>(msg.wParam);
}

bool CMessageWindowThread::Start()
{
    CHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!ready)
        return false;
    m_thread.Reset(CreateThread(nullptr, 0, ThreadMain, ready.Get(), 0, &m_threadId));
    if (!m_thread)
        return false;
    HANDLE waits[] = {ready.Get(), m_thread.Get()};
    // Waiting on the thread handle too makes Start return if the thread ends early. The thread
    // uses ready only before SetEvent, so ready can close when Start returns.
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    return true;
}

void CMessageWindowThread::Stop()
{
    if (!m_thread)
        return;
    PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
    // After one second the handle is closed anyway, even if the thread is still running.
    WaitForSingleObject(m_thread.Get(), 1000);
    m_thread.Reset();
    m_threadId = 0;
}
