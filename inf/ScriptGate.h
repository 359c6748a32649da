#pragma once
// Where a script may be read from. A script decides everything the engine does as administrator or
// SYSTEM, so it is judged as a module is before it is read, and read only through the handle that was
// judged: nobody can change it between its check and its reading.
#include "log/Logger.h"
#include "trust/HeldFile.h"

#include <windows.h>

#include <string>

enum class VnScriptWriters
{
    // Nobody but SYSTEM, Administrators and TrustedInstaller may write the script or its folder, or
    // replace a folder above it.
    Administrators,
    // The installing user may too (the user's Downloads under UAC): that user's unelevated programs
    // could change it, so it is read once, through its held handle.
    InstallingUser,
    // Another account may (Everyone, Users, another user: a shared staging folder, a share, the
    // system's TEMP, ProgramData). A script there runs only where a signature vouches for its kit.
    Others,
};

struct VnScriptVerdict
{
    VnScriptWriters writers = VnScriptWriters::Others;
    // CVnVerdict::Text when others than administrators may write; empty otherwise.
    std::string why;
};

// The judge over the script's path and the folders above it, trustedSid standing for the engine's own
// accounts (VnTrustedOwnSid) and installingUser for the account that runs it (VnOwnSidString).
VnScriptVerdict VnJudgeScriptPath(const std::wstring& path, const std::string& trustedSid,
                                  const std::string& installingUser);

// A script held from its check until it is read. Open holds it (reading only: while it is open nobody
// may write, rename or delete it, nor rename the folders above it), refuses a link on its path and
// judges it. 0 to read it; 2 or 3 when it is not there; ERROR_ACCESS_DENIED when it is refused, logged
// and written to standard error ("Untrusted_Script:<path>: <why>"); or the error of holding it.
class CVnHeldScript
{
public:
    DWORD Open(const CLogger& log, const std::string& path);
    // Copies what the held handle reads into a new file (one that exists fails): 0 or the error.
    DWORD CopyTo(const std::string& copy) const;
    // The full path it was opened by.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    CHeldFile m_file;
};
