/*
 * Runs the trust gate in stages that stop at the first success: the trust-protection component's
 * verdict by path, then the trust lists read through the handle, then, for a .cab file only,
 * InstallCabinetTrustList followed by one more trust-list check. Every other outcome is
 * ERROR_ACCESS_DENIED.
 */
#include "trust/VnValidateModule.h"

#include "trust/CabinetTrustList.h"
#include "trust/HeldFile.h"

#include <shlwapi.h>

namespace VnTrust {
namespace {

bool IsCabinet(const wchar_t* path)
{
    // Only the last extension counts, in any case: "a.CAB" matches, "a.cab.dll" does not.
    return _wcsicmp(PathFindExtensionW(path), L".cab") == 0;
}

} // namespace

DWORD ValidateModuleWith(const ValidationControlHolder& holder, TrustList& list, HANDLE file,
                         const wchar_t* path)
{
    if (!path || !*path || !file || file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_PARAMETER;
    if (ComponentVouchesFor(holder, path) || CheckFileAgainstTrustLists(list, file, path))
        return ERROR_SUCCESS;
    if (IsCabinet(path) && InstallCabinetTrustList(list, file, path) &&
        CheckFileAgainstTrustLists(list, file, path))
        return ERROR_SUCCESS;
    return ERROR_ACCESS_DENIED;
}

} // namespace VnTrust

DWORD VnValidateOpenModule(HANDLE file, const wchar_t* path)
{
    // Checked here as well, before the component or the process-wide list is touched.
    if (!path || !*path || !file || file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_PARAMETER;
    return VnTrust::ValidateModuleWith(VnTrust::GetValidationControl(), VnTrust::TrustList::Process(), file,
                                       path);
}

DWORD VnValidateModule(const wchar_t* path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    CHeldFile held;
    // ByPath, so nobody can write, rename or delete the file during the check. Any open failure,
    // even a missing file, becomes 5.
    if (held.Open(path) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    return VnValidateOpenModule(held.Handle(), path);
}
