#include "platform/WaitAll.h"

#include <algorithm>

DWORD VnWaitForAll(const std::vector<HANDLE>& handles, DWORD timeoutMs)
{
    // Unsigned differences of GetTickCount stay right across its wrap.
    const DWORD start = GetTickCount();
    for (size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
        const DWORD count =
            static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
        DWORD left = 0;
        if (timeoutMs == INFINITE) {
            left = INFINITE;
        } else {
            const DWORD spent = GetTickCount() - start;
            left = spent < timeoutMs ? timeoutMs - spent : 0;
        }
        // With wait-all, any other answer means the whole group is signalled (or abandoned).
        const DWORD wait = WaitForMultipleObjects(count, handles.data() + first, TRUE, left);
        if (wait == WAIT_TIMEOUT || wait == WAIT_FAILED)
            return wait;
    }
    return WAIT_OBJECT_0;
}
