/*
 * Implements CDebugListener, which creates the named DBWIN events and section and collects
 * debug-output text from a worker thread. The constructor maps the section read-only, starts Run
 * and only then signals buffer-ready, so that writers may fill the buffer. Run waits for
 * data-ready and keeps the text only when its leading process id is this process. It then signals
 * buffer-ready again to hand the buffer back. Texts polls under m_lock until enough lines have
 * arrived.
 */
#include "DebugListener.h"

#include <chrono>

namespace VnTest {

namespace {
constexpr DWORD kSectionSize = 4096;
} // namespace

CDebugListener::CDebugListener()
    : m_bufferReady(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
      m_dataReady(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
      m_section(
          CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, L"DBWIN_BUFFER"))
{
    // If any create fails, m_view stays null, so Listening reports false and no thread is started.
    if (!m_bufferReady || !m_dataReady || !m_section)
        return;
    m_view = MapViewOfFile(m_section.Get(), FILE_MAP_READ, 0, 0, kSectionSize);
    if (!m_view)
        return;
    m_thread = std::thread([this] { Run(); });
    SetEvent(m_bufferReady.Get());
}

CDebugListener::~CDebugListener()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_view)
        UnmapViewOfFile(m_view);
}

void CDebugListener::Run()
{
    // The section holds the writer's process id first, followed by its text.
    const auto* pid = static_cast<const DWORD*>(m_view);
    const char* text = static_cast<const char*>(m_view) + sizeof(DWORD);
    while (!m_stop) {
        // The 50 ms timeout lets the loop notice m_stop even when no output arrives.
        if (WaitForSingleObject(m_dataReady.Get(), 50) != WAIT_OBJECT_0)
            continue;
        if (*pid == GetCurrentProcessId()) {
            std::lock_guard<std::mutex> hold(m_lock);
            // strnlen bounds the copy to the text area of the section if no terminating null is
            // found.
            m_texts.emplace_back(text, strnlen(text, kSectionSize - sizeof(DWORD)));
        }
        SetEvent(m_bufferReady.Get());
    }
}

std::vector<std::string> CDebugListener::Texts(size_t count)
{
    // Polls at most 100 times at 50 ms each, about five seconds, and then returns whatever has
    // arrived.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_texts.size() >= count)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return m_texts;
}

} // namespace VnTest
