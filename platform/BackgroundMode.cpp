/*
 * Keeps a per-thread flag of background mode beside the system call, setting or clearing it only
 * when SetThreadPriority succeeds; each thread starts with it clear.
 */
#include "platform/BackgroundMode.h"

namespace {
thread_local bool t_inBackground = false;
} // namespace

BOOL VnBeginBackgroundMode()
{
    const BOOL begun = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    if (begun)
        t_inBackground = true;
    return begun;
}

BOOL VnEndBackgroundMode()
{
    const BOOL ended = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    if (ended)
        t_inBackground = false;
    return ended;
}

bool VnInBackgroundMode()
{
    return t_inBackground;
}
