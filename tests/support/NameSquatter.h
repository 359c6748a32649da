#pragma once
#include <windows.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace VnTest {

// A descriptor that a standard user's process could give its objects: owned by the user, open to all.
inline constexpr char kUserObjectSddl[] = "O:S-1-5-21-1111-2222-3333-1001D:(A;;GA;;;WD)";

// Another process that made the names first, owns them on a thread of its own and holds them until
// the end of the object. Wine keeps whatever owner the descriptor names; without one (null) its objects
// have no owner at all.
class CNameSquatter
{
public:
    explicit CNameSquatter(std::vector<std::string> names, const char* sddl = kUserObjectSddl);
    CNameSquatter(const CNameSquatter&) = delete;
    CNameSquatter& operator=(const CNameSquatter&) = delete;
    ~CNameSquatter();

    // How many of the names it made itself (not opened).
    size_t Made() const { return m_made; }

private:
    std::promise<void> m_done;
    std::thread m_thread;
    size_t m_made = 0;
};

} // namespace VnTest
