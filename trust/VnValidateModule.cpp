#include "trust/VnValidateModule.h"

#include "trust/CabinetTrustList.h"

#include <shlwapi.h>

namespace VnTrust {
namespace {

bool IsCabinet(const wchar_t* path)
{
    return _wcsicmp(PathFindExtensionW(path), L".cab") == 0;
}

} // namespace

DWORD ValidateModuleWith(const ValidationControlHolder& holder, TrustList& list, const wchar_t* path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    if (ComponentVouchesFor(holder, path) || CheckFileAgainstTrustLists(list, path))
        return ERROR_SUCCESS;
    if (IsCabinet(path) && InstallCabinetTrustList(list, path) && CheckFileAgainstTrustLists(list, path))
        return ERROR_SUCCESS;
    return ERROR_ACCESS_DENIED;
}

} // namespace VnTrust

DWORD VnValidateModule(const wchar_t* path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    return VnTrust::ValidateModuleWith(VnTrust::GetValidationControl(), VnTrust::TrustList::Process(), path);
}
