#pragma once
#include <windows.h>

#include <string>

namespace VnTest {

// What someone who can write a checked file's folder got done while the engine's signature check of it
// ran. Wine enforces share modes as Windows does; only Windows also refuses to rename a folder above a
// file that is held open, which Wine allows.
struct CheckRace
{
    int checks = 0;
    // The path the check was told.
    std::wstring told;
    // The errors of opening the file for writing, renaming it and deleting it (0: it worked).
    DWORD write = ERROR_SUCCESS;
    DWORD rename = ERROR_SUCCESS;
    DWORD remove = ERROR_SUCCESS;
    // The handle the check read through is the file the path names.
    bool sameFile = false;
};
CheckRace& LastRace();
void ForgetRace();

// A signature check that, before it accepts the file, tries to change it as that person would.
DWORD RacingCheck(HANDLE file, const wchar_t* path);

// The race was lost: the check read the file named, and writing, renaming and deleting it were refused
// (ERROR_SHARING_VIOLATION) while the engine held it.
void ExpectTheFileWasHeld(const CheckRace& race);

} // namespace VnTest
