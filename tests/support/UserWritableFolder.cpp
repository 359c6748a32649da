/*
 * Installs a security reader that gives the folder and every existing path beneath it a fixed
 * user-writable descriptor. All other paths go to the reader it replaced, which the destructor
 * restores. The folder and previous reader live in file-scope globals shared by every object of
 * the class.
 */
#include "support/UserWritableFolder.h"

#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

#include <windows.h>

#include <sddl.h>

namespace VnTest {
namespace {

// ProgramData's entries as a product folder inherits them: Everyone reads, Users add files and folders.
constexpr wchar_t kUserWritable[] = L"O:BAD:(A;OICI;0x1200a9;;;WD)(A;CI;0x116;;;BU)";

std::wstring g_folder;
VnReadSecurityFn g_previous = nullptr;

bool IsInFolder(const std::wstring& path)
{
    if (path.size() < g_folder.size() ||
        CompareStringOrdinal(path.c_str(), static_cast<int>(g_folder.size()), g_folder.c_str(),
                             static_cast<int>(g_folder.size()), TRUE) != CSTR_EQUAL)
        return false;
    // The prefix is compared without case and must end there or continue with a backslash; for
    // folder C:\p, C:\P\x matches but C:\px does not.
    return path.size() == g_folder.size() || path[g_folder.size()] == L'\\';
}

DWORD ReadAsUserWritable(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    // Paths that do not exist go to the previous reader, so their errors come from it.
    if (!IsInFolder(path) || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return g_previous(path, descriptor);
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kUserWritable, SDDL_REVISION_1, &made, &size))
        return GetLastError();
    const BYTE* bytes = static_cast<const BYTE*>(made);
    descriptor.assign(bytes, bytes + size);
    LocalFree(made);
    return ERROR_SUCCESS;
}

} // namespace

CUserWritableFolder::CUserWritableFolder(const std::string& folder)
{
    g_folder = VnToWide(folder, CP_ACP);
    g_previous = VnSetReadSecurity(ReadAsUserWritable);
}

CUserWritableFolder::~CUserWritableFolder()
{
    VnSetReadSecurity(g_previous);
    g_folder.clear();
}

} // namespace VnTest
