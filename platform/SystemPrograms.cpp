/*
 * Builds the full path of regsvr32.exe from the Windows folder or the system folder.
 */
#include "platform/SystemPrograms.h"

#include "platform/Path.h"

#include <windows.h>

bool VnRegsvr32Path(bool native, std::string& path)
{
    char folder[MAX_PATH] = {};
    UINT length = native ? GetWindowsDirectoryA(folder, MAX_PATH) : GetSystemDirectoryA(folder, MAX_PATH);
    // A result of MAX_PATH or more means the folder did not fit in the buffer.
    if (length == 0 || length >= MAX_PATH)
        return false;
    path = VnPath::Join(folder, native ? "Sysnative\\regsvr32.exe" : "regsvr32.exe");
    return true;
}
