#include "app/VnInstMain.h"

#include <cstdlib>

DWORD VnInstMain(HINSTANCE, const char*)
{
    return __argc <= 1 ? ERROR_INVALID_PARAMETER : 0;
}
