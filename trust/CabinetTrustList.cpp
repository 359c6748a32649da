#include "trust/CabinetTrustList.h"

#include "platform/FolderSecurity.h"
#include "platform/InstallerFolder.h"
#include "platform/Path.h"
#include "platform/SecureRandom.h"
#include "platform/TextConvert.h"
#include "trust/CabinetReader.h"
#include "trust/TrustListFormat.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

namespace VnTrust {
namespace {

constexpr USHORT kKeptAttributes = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;

bool IsTrustListMember(const char* name)
{
    return name && _stricmp(name, "trusted.js") == 0;
}

// "trusted.js" in a new folder of its own in the installer folder, where only administrators may write:
// in the user's temporary folder the user's unelevated programs could change it while it is read. The
// folder's name is random, so nobody can have made it first.
bool MakeTarget(std::wstring& target)
{
    std::string installer;
    DWORD random = 0;
    if (CreateInstallerFolder(installer) != ERROR_SUCCESS || !VnSecureRandom(&random, sizeof(random)))
        return false;
    char name[24] = {};
    snprintf(name, sizeof(name), "vntrust%08lx", static_cast<unsigned long>(random));
    const std::string folder = VnPath::Join(installer, name);
    if (VnCreateProtectedFolder(folder, VnFolderReaders::None) != ERROR_SUCCESS)
        return false;
    target = VnToWide(VnPath::Join(folder, "trusted.js"), CP_ACP);
    return true;
}

// The first member named "trusted.js", written into a folder of its own; the others are passed over.
class TrustListMember : public IVnCabinetMembers
{
public:
    INT_PTR OpenMember(const FDINOTIFICATION& member) override
    {
        if (m_started || !IsTrustListMember(member.psz1))
            return 0;
        m_started = true;
        if (!MakeTarget(m_target))
            return -1;
        HANDLE file = CreateFileW(m_target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<INT_PTR>(file);
    }
    bool CloseMember(const FDINOTIFICATION& member, bool closed) override
    {
        SetFileAttributesW(m_target.c_str(), member.attribs & kKeptAttributes);
        m_done = closed;
        return true;
    }

    const std::wstring& Target() const { return m_target; }
    bool Done() const { return m_done; }

private:
    std::wstring m_target;
    bool m_started = false;
    bool m_done = false;
};

// Read-only copies taken from the cabinet must still go, and the folder made for them.
void DeleteExtracted(const std::wstring& path)
{
    if (path.empty())
        return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    RemoveDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str());
}

} // namespace

bool ExtractCabinetTrustList(HANDLE cabinet, const wchar_t* path, std::wstring& extracted)
{
    if (!cabinet || cabinet == INVALID_HANDLE_VALUE || !path || !*path)
        return false;
    CVnCabinetReader reader;
    TrustListMember member;
    const bool walked = reader.Open(kMaxTrustListBytes) && reader.Read(cabinet, path, member);
    const bool exists =
        !member.Target().empty() && GetFileAttributesW(member.Target().c_str()) != INVALID_FILE_ATTRIBUTES;
    if (walked && member.Done() && exists) {
        extracted = member.Target();
        return true;
    }
    DeleteExtracted(member.Target());
    return false;
}

bool InstallCabinetTrustList(TrustList& list, HANDLE cabinet, const wchar_t* path)
{
    std::wstring extracted;
    if (!ExtractCabinetTrustList(cabinet, path, extracted))
        return false;
    bool installed = list.InstallCandidate(extracted.c_str());
    DeleteExtracted(extracted);
    return installed;
}

} // namespace VnTrust
