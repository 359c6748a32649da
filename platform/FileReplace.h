#pragma once
#include "platform/FolderSecurity.h"

#include <windows.h>

// Puts a whole copy of source at target in one step: the copy goes to a new file beside the target,
// is flushed, and then replaces it. A full disk or a kill at any moment leaves the target as it was
// (an engine copy that products or a cleanup service start), never cut short. The copy is owned by
// Administrators, with SYSTEM and Administrators full control (and Users reading, when asked), under
// a random name no file may hold already: whoever may create files in the target's folder could make
// a file of a name known beforehand, own it, and change it before it takes the target's place.
// 0, or the error.
DWORD VnReplaceWithCopy(const char* source, const char* target,
                        VnFolderReaders readers = VnFolderReaders::Users);

// Copies what from reads, from its current position to its end, into to. 0, or the error.
DWORD VnCopyBytes(HANDLE from, HANDLE to);
