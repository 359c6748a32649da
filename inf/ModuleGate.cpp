#include "inf/ModuleGate.h"

#include "platform/ProcessSettings.h"
#include "trust/VnValidateModule.h"

bool ScriptModuleChecksEnabled()
{
    return !(VnProcessSettings().RunMode & RUNMODE_FACTORY_PREP) && VnProcessSettings().VerifySignatures;
}

DWORD ValidateScriptModule(const CLogger& log, const std::wstring& checked, const char* shown)
{
    // A path that cannot be converted is never trusted.
    DWORD result =
        checked.empty() ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : VnValidateModule(checked.c_str());
    if (result == ERROR_FILE_NOT_FOUND)
        log.Warning("VnValidateModule() failed. Error: %d - File '%s' is not present",
                    static_cast<int>(result), shown);
    else if (result != ERROR_SUCCESS)
        log.Warning("VnValidateModule() failed. Error: %d - Digital signature check failed for file '%s'",
                    static_cast<int>(result), shown);
    return result;
}
