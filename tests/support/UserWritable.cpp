/*
 * Swaps in a security reader that answers one folder, compared without case, with a fixed
 * descriptor and passes every other path to the reader it replaced; the destructor puts that
 * reader back.
 */
#include "support/UserWritable.h"

#include <sddl.h>

#include <cwchar>

namespace VnTest {

namespace {

std::wstring g_folder;
VnReadSecurityFn g_realReader = nullptr;

DWORD ReadWithUserWritableFolder(const std::wstring& path, std::vector<BYTE>& descriptor)
{
    // Only the exact folder path matches; files inside it go to the previous reader.
    if (_wcsicmp(path.c_str(), g_folder.c_str()) != 0)
        return g_realReader(path, descriptor);
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:(A;OICI;0x1200a9;;;WD)(A;CI;0x116;;;BU)", SDDL_REVISION_1, &made, &size))
        return GetLastError();
    descriptor.assign(static_cast<BYTE*>(made), static_cast<BYTE*>(made) + size);
    LocalFree(made);
    return ERROR_SUCCESS;
}

} // namespace

UserWritableFolder::UserWritableFolder(const std::string& folder)
{
    g_folder.assign(folder.begin(), folder.end());
    m_previous = VnSetReadSecurity(ReadWithUserWritableFolder);
    g_realReader = m_previous;
}

UserWritableFolder::~UserWritableFolder()
{
    VnSetReadSecurity(m_previous);
}

} // namespace VnTest
