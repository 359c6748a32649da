#pragma once
#include <future>
#include <thread>

namespace VnTest {

// Another engine run that holds the cleanup list's mutex, on a thread of its own, until destroyed.
class CListHolder
{
public:
    CListHolder();
    CListHolder(const CListHolder&) = delete;
    CListHolder& operator=(const CListHolder&) = delete;
    ~CListHolder();

private:
    std::promise<void> m_done;
    std::thread m_thread;
};

} // namespace VnTest
