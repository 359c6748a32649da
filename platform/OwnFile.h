#pragma once
#include "platform/Handles.h"

#include <windows.h>

// Opens a file that the engine keeps in a folder of its own without following a link. A file that
// is a link (reparse point) or has more than one name (a hard link to some other file) is refused
// with ERROR_CANT_ACCESS_FILE and left as it is: the engine runs elevated and must not write through
// a name another account placed. One that another account owns (made first where an earlier
// engine's folder let users create files) is refused with ERROR_INVALID_OWNER: its owner may read
// and change it (VnJudgeHeldOwner). Never truncates on opening; the caller does once the file passed.
CHandle VnOpenOwnFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                      DWORD& error);
