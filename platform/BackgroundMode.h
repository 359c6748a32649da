#pragma once
#include <windows.h>

// Background processing mode of the calling thread, entered and left only through these calls, so
// that code which must step out of it for a moment knows without asking the system whether the
// thread is in it.
BOOL VnBeginBackgroundMode();
BOOL VnEndBackgroundMode();
bool VnInBackgroundMode();
