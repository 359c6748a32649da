#pragma once
// The programs of the cleanup list ("2," entries), which the cleanup run starts as SYSTEM: which file's
// signature decides, and that check, made again at the restart through a handle that holds the file
// until the program has run.
#include "log/Logger.h"
#include "trust/HeldFile.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

struct VnCleanupProgram
{
    // The program to start, by its full path.
    std::string program;
    // The file whose signature decides: the program itself, or the module the system's regsvr32
    // registers (regsvr32 is the system's own and loads the module into its process).
    std::string checked;
    // 0, or why the entry is not run: 161 a program not named by its full path, 87 a regsvr32 line
    // whose arguments are not the engine's /s "<full path of one module>".
    DWORD refusal = ERROR_SUCCESS;
    // What the check saw when the entry was recorded (HeldFileFingerprint): the file must still be that
    // one. Empty for a registration and for the entries of earlier engines.
    std::string fingerprint;
};

// systemRegsvr32 holds the full paths of the system's regsvr32, the system folder's first; the bare
// name "regsvr32.exe" that earlier engines recorded stands for that first one.
VnCleanupProgram VnResolveCleanupProgram(std::string_view item, std::string_view arguments,
                                         const std::vector<std::string>& systemRegsvr32);

// The paths VnResolveCleanupProgram is given on this system: the system folder's regsvr32 and the
// native one of 64-bit Windows.
std::vector<std::string> VnSystemRegsvr32Paths();

// The check of the held file: VnValidateOpenModule in the product. Tests put in one that acts while
// the check runs; null puts the product's back. Returns the previous one.
using VnCleanupProgramCheck = DWORD (*)(HANDLE file, const wchar_t* path);
VnCleanupProgramCheck SetCleanupProgramCheck(VnCleanupProgramCheck check);

// Holds program.checked and checks it, unless signature checks are off (OEM mode); in either mode
// refuses a program or module behind a link in a folder above it (4395), one in a folder others than
// administrators can write, and one whose recorded fingerprint the file no longer has (5). 0 when the program
// may run, the checked file then held by held until the caller releases it; otherwise the refusal, logged
// under item.
DWORD VnHoldCleanupProgram(const CLogger& log, const std::string& item, const VnCleanupProgram& program,
                           CHeldFile& held);
