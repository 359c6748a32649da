/*
 * Holds the cleanup list's mutex on a separate thread: the constructor returns only once the lock
 * is taken, and the destructor lets that thread release it and joins it.
 */
#include "support/ListHolder.h"

#include "cleanup/CleanUpMutex.h"

namespace VnTest {

CListHolder::CListHolder()
{
    std::promise<void> held;
    m_thread = std::thread([this, &held] {
        CCleanUpMutex mutex(CLogger(), "test", "holding the list");
        held.set_value();
        m_done.get_future().wait();
    });
    held.get_future().wait();
}

CListHolder::~CListHolder()
{
    m_done.set_value();
    m_thread.join();
}

} // namespace VnTest
