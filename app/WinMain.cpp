/*
 * Passes the instance and command line to VnInstMain; its result becomes the exit code.
 */
#include "app/VnInstMain.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return static_cast<int>(VnInstMain(instance, commandLine));
}
