#pragma once
#include "platform/WriteAccess.h"

#include <string>

namespace VnTest {

// While it lives, the write-access check reads one folder as ProgramData's subfolders read on Windows
// (Users may add files and folders); Wine reports every folder as the running user's with no write
// for others, so only this shows a folder a standard user can write.
class UserWritableFolder
{
public:
    explicit UserWritableFolder(const std::string& folder);
    ~UserWritableFolder();
    UserWritableFolder(const UserWritableFolder&) = delete;
    UserWritableFolder& operator=(const UserWritableFolder&) = delete;

private:
    VnReadSecurityFn m_previous;
};

} // namespace VnTest
