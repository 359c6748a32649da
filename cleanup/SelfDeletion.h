#pragma once
#include <windows.h>

#include <string>

// Removes the running copy of the engine: its executable at the next restart and, when it runs
// from a cleanup service's private folder ("VnInstTemp..."), that folder with its contents (now,
// or at the next restart for what is in use).
void VnDeleteSelf(const std::string& executable, BOOL (*deleteTree)(const char* folder, BOOL recursive));
