#pragma once
#include "platform/Handles.h"

#include <windows.h>

// A hidden window on a thread of its own that refuses the end of the Windows session while the
// engine works.
class CMessageWindowThread
{
public:
    CMessageWindowThread() = default;
    CMessageWindowThread(const CMessageWindowThread&) = delete;
    CMessageWindowThread& operator=(const CMessageWindowThread&) = delete;
    ~CMessageWindowThread() { Stop(); }

    // Starts the thread; false (with the last error set) when it cannot be created.
    bool Start();
    // Posts WM_QUIT and waits at most one second for the thread to end.
    void Stop();
    bool Running() const { return m_thread.Valid(); }
    DWORD ThreadId() const { return m_threadId; }

private:
    static DWORD WINAPI ThreadMain(void* ready);

    CHandle m_thread;
    DWORD m_threadId = 0;
};

// The window procedure: WM_QUERYENDSESSION is answered with 0.
LRESULT CALLBACK VnMessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
