#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>

// Who besides SYSTEM and the Administrators group may read a folder the engine makes for itself.
enum class VnFolderReaders
{
    None,
    Users,
};

// The descriptor of such a folder in SDDL: SYSTEM and Administrators full control, Users read and
// execute when asked, inherited by everything made inside and nothing inherited from above, so
// what the engine keeps there is written by no one else.
const char* VnFolderSddl(VnFolderReaders readers);

using VnCreateFolderFn = BOOL(WINAPI*)(LPCSTR path, LPSECURITY_ATTRIBUTES security);

// Makes one folder with that descriptor in one step: 0, ERROR_ALREADY_EXISTS when the name is
// taken (a folder someone else made is never taken over), or the error.
DWORD VnCreateProtectedFolder(const std::string& path, VnFolderReaders readers,
                              VnCreateFolderFn create = ::CreateDirectoryA);

// Why an existing folder may not hold what the engine writes, or empty when it may. A link (reparse
// point) sends the writes wherever it points; a folder that another account owns may hold links that
// account put there. Trusted owners are SYSTEM, Administrators, TrustedInstaller and ownSid, the
// account the engine runs as (objects an elevated administrator makes are owned by Administrators;
// Wine gives every object its user).
std::string VnFolderRefusal(DWORD attributes, const std::string& ownerSid, const std::string& ownSid);
// The same for a folder on disk.
std::string VnFolderRefusal(const std::string& path);

// Makes each missing level of base\parts... for the given readers; a level that exists must pass
// VnFolderRefusal. True with folder set to the whole path; false with refusal saying why (or empty
// when a level could not be made).
bool VnCreateOwnFolderPath(const std::string& base, std::initializer_list<const char*> parts,
                           VnFolderReaders readers, std::string& folder, std::string& refusal);
