#pragma once
#include <windows.h>

// Whether the file, or the folder or anything below it, was made or written at or after the time. A
// link is judged by itself and never entered. Past `budget` entries a folder counts as changed:
// keeping what may have been written errs on the safe side.
bool VnChangedSince(const char* path, const FILETIME& since, unsigned budget = 100000);
