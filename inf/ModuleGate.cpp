#include "inf/ModuleGate.h"

#include "platform/PathLinks.h"
#include "platform/ProcessSettings.h"
#include "platform/TextConvert.h"
#include "trust/VnValidateModule.h"

#include <atomic>

namespace {

std::atomic<ScriptModuleCheck> g_check{VnValidateOpenModule};

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

bool ScriptModuleChecksEnabled()
{
    return !(VnProcessSettings().RunMode & RUNMODE_FACTORY_PREP) && VnProcessSettings().VerifySignatures;
}

ScriptModuleCheck SetScriptModuleCheck(ScriptModuleCheck check)
{
    return g_check.exchange(check ? check : VnValidateOpenModule);
}

DWORD ValidateScriptModule(const CLogger& log, HANDLE file, const std::wstring& checked, const char* shown)
{
    // A path that cannot be converted is never trusted.
    DWORD result =
        checked.empty() ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : g_check.load()(file, checked.c_str());
    if (result == ERROR_FILE_NOT_FOUND)
        log.Warning("VnValidateModule() failed. Error: %d - File '%s' is not present",
                    static_cast<int>(result), shown);
    else if (result != ERROR_SUCCESS)
        log.Warning("VnValidateModule() failed. Error: %d - Digital signature check failed for file '%s'",
                    static_cast<int>(result), shown);
    return result;
}

DWORD RefuseLinkedPath(const CLogger& log, const std::wstring& path, const char* shown)
{
    std::wstring link;
    if (VnCheckPathLevels(path.c_str(), true, &link) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    log.Warning("VnValidateModule() failed. Error: %d - File '%s' lies behind the link %s",
                static_cast<int>(ERROR_ACCESS_DENIED), shown, VnFromWide(link, CP_ACP).c_str());
    return ERROR_ACCESS_DENIED;
}

DWORD HoldScriptModule(const CLogger& log, const char* path, CHeldFile& held)
{
    const bool checks = ScriptModuleChecksEnabled();
    if (checks)
        log.Detail("..Checking digital signature of %s", path);
    const std::wstring wide = VnToWide(path, CP_THREAD_ACP);
    const DWORD opened = wide.empty() ? static_cast<DWORD>(ERROR_INVALID_NAME) : held.Open(wide);
    if (!checks)
        return ERROR_SUCCESS;
    if (IsMissing(opened)) {
        log.Warning("VnValidateModule() failed. Error: %d - File '%s' is not present",
                    static_cast<int>(ERROR_FILE_NOT_FOUND), path);
        return ERROR_ACCESS_DENIED;
    }
    if (opened != ERROR_SUCCESS) {
        log.Warning("..Could not hold %s for its signature check. Error: %d", path, static_cast<int>(opened));
        return ERROR_ACCESS_DENIED;
    }
    if (RefuseLinkedPath(log, wide, path) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    return ValidateScriptModule(log, held.Handle(), wide, path) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : static_cast<DWORD>(ERROR_ACCESS_DENIED);
}
