#pragma once
#include "platform/WriteJudge.h"

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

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

// Makes one level of the folders that hold a product's files, as CreateDirectory does (FALSE with the
// last error), but with VnFolderSddl(Users): made with no list, a level under ProgramData would
// inherit "Users may create", and a user could add files and folders beside the product's. A script
// that wants users to write there says so with the permissions command.
BOOL VnCreateProductFolder(const char* path);
BOOL VnCreateProductFolder(const wchar_t* path);
// The same, kept held inside a held-levels scope for the holds below it (VnCreateHeldFolder).
BOOL VnCreateHeldProductFolder(const char* path);

// Makes one folder with that descriptor in one step: 0, ERROR_ALREADY_EXISTS when the name is
// taken (a folder someone else made is never taken over), or the error.
DWORD VnCreateProtectedFolder(const std::string& path, VnFolderReaders readers,
                              VnCreateFolderFn create = ::CreateDirectoryA);

// Why an existing folder may not hold what the engine writes, or empty when it may. A link (reparse
// point) sends the writes wherever it points; a folder that another account owns (owner, VnJudgeOwner)
// may hold links that account put there.
std::string VnFolderRefusal(DWORD attributes, const CVnVerdict& owner);

// Makes each missing level of base\parts... for the given readers. A level that exists is opened
// without following a link and held until the walk ends; it must pass VnFolderRefusal through that
// handle (its owner read as VnJudgeHeldOwner reads it), and then gets the list of a level made now: an
// earlier engine may have made it with the entries it inherited (under ProgramData, "Users may create"). What
// is in it keeps its own list. 0 with folder set to the whole path; ERROR_ACCESS_DENIED with refusal saying
// why; or the error of making a level.
DWORD VnCreateOwnFolderPath(const std::string& base, std::initializer_list<const char*> parts,
                            VnFolderReaders readers, std::string& folder, std::string& refusal);

// An existing level that was refused, renamed aside and made afresh: its path, the name it now has,
// and why it was refused.
struct VnSetAsideLevel
{
    std::string level;
    std::string asideAs;
    std::string why;
};

// VnCreateOwnFolderPath for a folder nobody may keep the engine from making: a level it would refuse
// (a link, a file, another account's folder, as any user can make one under ProgramData first) is
// renamed aside under a random name beside it, through a handle on the level itself (a link as
// itself: what it points at is never touched), and a new level is made in its place, with nothing in
// it; setAside names each. A level that cannot be renamed so (held open by someone, or a link the
// system opens as its target, as Wine does) is refused as there, the refusal saying so.
DWORD VnCreateOwnFolderPathSettingAside(const std::string& base, std::initializer_list<const char*> parts,
                                        VnFolderReaders readers, std::string& folder, std::string& refusal,
                                        std::vector<VnSetAsideLevel>& setAside);
