/*
 * Creates and owns named mutexes on a separate thread until destruction; the constructor returns
 * after every name has been tried, and the destructor has that thread release them, then joins it.
 */
#include "support/NameSquatter.h"

#include "platform/Handles.h"
#include "platform/SecurityAttributes.h"

namespace VnTest {

CNameSquatter::CNameSquatter(std::vector<std::string> names, const char* sddl)
{
    std::promise<void> held;
    m_thread = std::thread([this, &held, names = std::move(names), sddl] {
        CVnSecurityAttributes security(sddl ? sddl : "");
        std::vector<CHandle> mutexes;
        for (const std::string& name : names) {
            mutexes.emplace_back(CreateMutexA(sddl ? security.Get() : nullptr, TRUE, name.c_str()));
            // A name that already existed is opened, not made, and is not counted.
            if (mutexes.back() && GetLastError() != ERROR_ALREADY_EXISTS)
                ++m_made;
        }
        held.set_value();
        m_done.get_future().wait();
        for (const CHandle& mutex : mutexes)
            ReleaseMutex(mutex.Get());
    });
    held.get_future().wait();
}

CNameSquatter::~CNameSquatter()
{
    m_done.set_value();
    m_thread.join();
}

} // namespace VnTest
