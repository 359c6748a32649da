#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Whether the file, or the folder or anything below it, was made or written at or after the time by
// the engine's own accounts. Only items that SYSTEM, Administrators, TrustedInstaller and the running
// account alone own and may write count: anyone else who may write an item may also set its times,
// and so would decide what an earlier run's deletion spares. A link is judged by itself and never
// entered. Past `budget` entries the walk ends with what it found: a folder someone fills with
// entries of their own must not count as changed. Each item's security is read as VnReadSecurity reads it.
bool VnChangedSince(const char* path, const FILETIME& since, unsigned budget = 100000);
