#pragma once
#include "log/Logger.h"

#include <new>

// Where the engine's code is entered (the process, a thread, a script's run), a C++ exception must
// not go further: it would end the process with neither a failure line nor the run's cleanup.
// Runs body, which returns a Win32 error code; an allocation failure becomes
// ERROR_NOT_ENOUGH_MEMORY and any other exception ERROR_INTERNAL_ERROR, each with a critical line
// naming where it was stopped.
template <class Body> DWORD VnRunGuarded(const CLogger& log, const char* where, Body&& body) noexcept
{
    DWORD result;
    const char* what;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        result = ERROR_NOT_ENOUGH_MEMORY;
        what = "not enough memory";
    } catch (...) {
        result = ERROR_INTERNAL_ERROR;
        what = "an unexpected error";
    }
    try {
        log.Critical("FATAL. %s stopped: %s. Error: %lu", where, what, result);
    } catch (...) {
        // Nothing is left to say it with: the result code still tells.
    }
    return result;
}
