#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <string>
#include <vector>

// The one way the engine starts a program: a script's programs and registrations, and the programs of
// the cleanup list. The program starts by its path alone (CreateProcess's application name: never
// searched for, no extension added), so the file that was checked is the file that runs; in its own
// folder; with the engine's environment, whose PATH keeps only folders that administrators alone may
// write (VnUseAdminOnlyPath, set before any program starts); inheriting only the handles it is given.
class CVnProgramLaunch
{
public:
    // The longest command line ("\"<program>\" <arguments>") a program starts with: a longer one is
    // refused, never cut.
    static constexpr size_t kMaxCommandLine = 1024;

    CVnProgramLaunch() = default;
    CVnProgramLaunch(const CVnProgramLaunch&) = delete;
    CVnProgramLaunch& operator=(const CVnProgramLaunch&) = delete;

    // The inherited handles must be inheritable already (platform/InheritedHandles.h). 0 once the program
    // runs; ERROR_FILENAME_EXCED_RANGE for a command line past kMaxCommandLine; or CreateProcess's error.
    DWORD Start(const std::string& program, const std::string& arguments, bool hidden,
                std::vector<HANDLE> inherited);
    // Waits for the started program at most waitMs (INFINITE: until it ends). WAIT_OBJECT_0 with its
    // exit code in exitCode, when given (-1 when it cannot be read); WAIT_TIMEOUT with STILL_ACTIVE
    // while it goes on; or WAIT_FAILED.
    DWORD Wait(DWORD waitMs, DWORD* exitCode) const;
    // The log line of the Start that failed.
    std::string FailureText() const;

private:
    std::string m_program;
    DWORD m_error = ERROR_SUCCESS;
    bool m_tooLong = false;
    CHandle m_process;
};
