#include "inf/InfFile.h"

#include "inf/ModuleGate.h"
#include "inf/ops/ServiceDefinition.h"
#include "platform/Handles.h"
#include "platform/Path.h"

namespace {

// The service manager's description buffer of the string resource.
constexpr int kDescriptionChars = 256;

// Mapped as resources only: none of the module's code runs (no DllMain, no imports resolved), so
// nothing it would load beside itself is loaded either. Systems before Vista know only the data-file
// flag, which maps it the same way for reading resources.
HMODULE LoadResourcesOnly(const std::wstring& path)
{
    HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

} // namespace

// A "DescDLL" line: the string resource of a DLL as the description, else the display name.
void CInfFile::_SetServiceDescription(SC_HANDLE service, INFCONTEXT* line, const char* displayName)
{
    VnText dll = _GetServiceField(1, line);
    VnText stringId = _GetServiceField(2, line);
    bool displayNameAsked = false;
    if (dll && !stringId && _stricmp(dll.get(), "default") == 0) {
        m_log.Detail("..Using Service Name as Description");
        displayNameAsked = true;
    } else if (!dll || !stringId) {
        m_log.Error("..Error in setting Service Description, using Service Name as Description");
    } else if (_SetDescriptionFromDll(service, dll.get(), stringId.get())) {
        return;
    }
    SERVICE_DESCRIPTIONA description = {const_cast<char*>(displayName)};
    if (!m_win32->ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description))
        m_log.Warning("Error while setting Service Description to Service Name (Error: %d), will continue...",
                      static_cast<int>(GetLastError()));
    else if (displayNameAsked)
        m_log.Detail("Successfully changed Service Description to Service Name");
    else
        m_log.Warning("Successfully changed Service Description to Service Name");
}

bool CInfFile::_SetDescriptionFromDll(SC_HANDLE service, const char* dll, const char* stringId)
{
    std::string path;
    if (!VnPath::Full(dll, path)) {
        m_log.Error(
            "..Error setting Service Description, invalid Dll location, using Service Name as Description");
        return false;
    }
    CHeldFile checked;
    if (HoldScriptModule(m_log, path.c_str(), checked) != ERROR_SUCCESS)
        return false;
    CModule module(LoadResourcesOnly(checked.Path()));
    if (!module) {
        m_log.Error(
            "..Error setting Service Description, invalid Dll location, using Service Name as Description");
        return false;
    }
    char text[kDescriptionChars] = {};
    UINT id = static_cast<UINT>(VnReadScriptNumber(stringId).value);
    if (LoadStringA(module.Get(), id, text, kDescriptionChars) <= 0) {
        m_log.Error("..Cannot load string resource form specified DLL, using service name as description");
        return false;
    }
    SERVICE_DESCRIPTIONA description = {text};
    if (!m_win32->ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description)) {
        m_log.Warning("..Call to changeserviceconfig2 failed, using service name as description");
        return false;
    }
    m_log.Detail("..Successfully changed Service Description");
    return true;
}
