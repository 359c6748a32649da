#pragma once
#include <windows.h>

// Puts a whole copy of source at target in one step: the copy goes to a file beside the target,
// is flushed, and then replaces it. A full disk or a kill at any moment leaves the target as it
// was (an engine copy that products or a cleanup service start), never cut short. 0, or the error.
DWORD VnReplaceWithCopy(const char* source, const char* target);
