#pragma once
#include <windows.h>

#include <vector>

// Waits until every handle is signalled, in groups of at most MAXIMUM_WAIT_OBJECTS (one wait cannot
// take more), within one time limit for all of them. WAIT_OBJECT_0 when all are signalled,
// WAIT_TIMEOUT when the time ran out first, WAIT_FAILED when a wait failed (GetLastError tells why).
DWORD VnWaitForAll(const std::vector<HANDLE>& handles, DWORD timeoutMs);
