#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VnTest {

// Receives what this process sends to the debugger output while no debugger is attached: the
// DBWIN_BUFFER section and its two events, as a debug-output viewer would. Lines of other processes
// are dropped.
class CDebugListener
{
public:
    CDebugListener();
    ~CDebugListener();
    bool Listening() const { return m_view != nullptr; }
    // The texts received so far, after waiting until at least count arrived (or a few seconds passed).
    std::vector<std::string> Texts(size_t count);

private:
    void Run();

    CHandle m_bufferReady, m_dataReady, m_section;
    void* m_view = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    std::thread m_thread;
};

} // namespace VnTest
