/*
 * Reads an INF's installer configuration before installation. PreInstall runs a fixed sequence: it
 * scans the LD flag, then installer_config, internal directory IDs, environment variables, DirIDs,
 * progress settings and OCXRegister. Each section is walked by _BrowseSection, which calls a
 * member callback for each line. Most failures end PreInstall, but DirIDs errors are only logged.
 * AppID, version to install and installed version keep the first value set, including one set from
 * outside; the yes/no flags take the last line read.
 */
#include "inf/InfFile.h"
#include "inf/RegistryRoot.h"
#include "inf/script/ConfigKeys.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kConfigSection = "installer_config";
constexpr const char* kVariablesSection = "env-var";
constexpr const char* kVariables64Section = "env-var64";
constexpr const char* kDirIdSection = "DirIDs";
constexpr const char* kProgressSection = "progress_dll";
constexpr const char* kActiveXSection = "OCXRegister";

bool IsFlagOn(const char* value)
{
    // Null counts as off; any other text is judged by VnConfigFlagOn.
    return value && VnConfigFlagOn(value);
}

} // namespace

DWORD CInfFile::PreInstall()
{
    m_log.Detail("In CInfFile::PreInstall()");
    // LD is scanned on its own, before the per-key pass over the same section.
    _ScanLdFlag();
    m_log.Detail("..Setting the installer configuration from section: [%s]", kConfigSection);
    DWORD result = _BrowseSection(kConfigSection, &CInfFile::_ReadInstallerConfiguration, 0);
    if (result != ERROR_SUCCESS) {
        m_log.Error("BrowseSection [%s] failed. Error: %d", kConfigSection, static_cast<int>(result));
        return result;
    }
    m_log.Detail("..Setting internal directory-ids");
    if ((result = _SetInternalDirIDs()) != ERROR_SUCCESS) {
        m_log.Error("Failed while setting internal directory IDs. Error: %d", static_cast<int>(result));
        return result;
    }
    if ((result = _ReadVariableSections()) != ERROR_SUCCESS)
        return result;
    m_log.Detail("..Reading DirIDs from section: [%s]", kDirIdSection);
    // A DirIDs failure is logged but not returned, so PreInstall goes on with the IDs set so far.
    if ((result = _BrowseSection(kDirIdSection, &CInfFile::_ReadDirIDs, 0)) != ERROR_SUCCESS)
        m_log.Error("BrowseSection [%s] failed. Error: %d", kDirIdSection, static_cast<int>(result));
    if ((result = _ReadProgressSettings()) != ERROR_SUCCESS)
        return result;
    // Progress starts at the range's start; for a sub INF that range comes from the master INF.
    m_progress.position = m_progress.start;
    ReportProgress(m_progress.position);
    m_log.Detail("..Trying to process section: [%s]", kActiveXSection);
    if ((result = _BrowseSection(kActiveXSection, &CInfFile::_ReadActiveXComponent, 0)) != ERROR_SUCCESS) {
        m_log.Error("BrowseSection [%s] failed. Error: %d", kActiveXSection, static_cast<int>(result));
        return result;
    }
    m_log.Detail("CInfFile::_PreInstall() returns %d", 0);
    return ERROR_SUCCESS;
}

void CInfFile::_ScanLdFlag()
{
    // A nonzero LD flag that is already set is kept, and the section is not scanned.
    if (m_config.ldFlag)
        return;
    // SetupAPI returns -1 for a missing section, so the loop then does not run.
    LONG count = m_setupApi->GetLineCount(m_hInf, kConfigSection);
    for (LONG index = 0; index < count; ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, kConfigSection, static_cast<DWORD>(index), &line)) {
            m_log.Warning("SetupGetLineByIndex failed. Error: '%lu'", GetLastError());
            return;
        }
        VnText key = _GetStringField(0, &line);
        if (!key || VnFindConfigKey(key.get()) != VnConfigKey::Ld)
            continue;
        VnText value = _GetStringField(1, &line);
        // Each LD line with a number overwrites the flag, so the last one wins. A missing value is
        // passed as empty text.
        std::optional<bool> ld = VnReadLdValue(value ? value.get() : "");
        if (ld)
            m_config.ldFlag = *ld;
        else
            m_log.Warning(
                "..Installer configuration LD has no number (%s); the script stays language independent",
                value ? value.get() : "");
    }
}

DWORD CInfFile::_ReadVariableSections()
{
    m_log.Detail("..Reading variables from environment variables section");
    DWORD result = ERROR_SUCCESS;
    // On 64-bit Windows, env-var64 is read instead of env-var when it exists. A count of -1 means
    // it is absent, and env-var is used as the fallback.
    if (!m_is64BitWindows()) {
        result = _BrowseSection(kVariablesSection, &CInfFile::_ReadVars, 0);
    } else if (m_setupApi->GetLineCount(m_hInf, kVariables64Section) != -1) {
        result = _BrowseSection(kVariables64Section, &CInfFile::_ReadVars64, 0);
    } else {
        m_log.Warning("64-bit Section [%s] not found", kVariables64Section);
        result = _BrowseSection(kVariablesSection, &CInfFile::_ReadVars, 0);
    }
    if (result != ERROR_SUCCESS)
        m_log.Error("BrowseSection for environment variables failed. Error: %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ReadProgressSettings()
{
    // A sub INF keeps the range and callback it was given and reads no progress_dll section.
    if (m_progress.isSubInf) {
        m_log.Detail("..Currently procesing a Sub Inf. Progress information is inherited from master INF");
        m_log.Detail("..This inf will report progress via function %x and will report its entire progress "
                     "between %u and %u",
                     static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_progressCallback)),
                     static_cast<unsigned>(m_progress.start), static_cast<unsigned>(m_progress.end));
        return ERROR_SUCCESS;
    }
    m_log.Detail("..Executing a master INF. Hence reading the progress DLL and event information from: [%s]",
                 kProgressSection);
    DWORD result = _BrowseSection(kProgressSection, &CInfFile::_ReadProgressDLLInfo, 0);
    if (result != ERROR_SUCCESS)
        m_log.Error("BrowseSection [%s] failed. Error: %d", kProgressSection, static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ProcessUserConfiguration(const char* section, DWORD installType)
{
    // Empty section names and installType 0 are rejected. Otherwise the user section goes through
    // the same per-line reader as installer_config, so its flags override earlier ones while AppID
    // and the versions stay first-wins.
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_ProcessUserConfiguration() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..User is trying to override the global configuration using section [%s]", section);
    return _BrowseSection(section, &CInfFile::_ReadInstallerConfiguration, 0);
}

DWORD CInfFile::_ReadInstallerConfiguration(const char* key, const char* value, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_ReadInstallerConfiguration()");
    if (!line) {
        m_log.Error("Parameters to CInfFile::_ReadInstallerConfiguration() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    if (!key || !*key || !value || !*value) {
        // One incomplete line must not end the section: the lines after it still configure the script.
        m_log.Error("..Installer configuration line %s has no value; it is skipped", key ? key : "");
        return ERROR_SUCCESS;
    }
    m_log.Detail("..Processing installer configuration %s", key);
    DWORD result = ERROR_SUCCESS;
    // Unknown keys map to the Ld case through value_or, so they draw only a warning.
    switch (VnFindConfigKey(key).value_or(VnConfigKey::Ld)) {
    case VnConfigKey::AppId:
        result = _ConfigureAppId(value);
        break;
    case VnConfigKey::Shared:
        _ConfigureShared(value);
        break;
    case VnConfigKey::NoAdminReqd:
        _ConfigureNoAdmin(value);
        break;
    case VnConfigKey::ForceReboot:
        _ConfigureForceReboot(key, value);
        break;
    case VnConfigKey::VersionToInstall:
        _ConfigureVersionToInstall(value);
        break;
    case VnConfigKey::CurrentVersionRegKey:
        // Both registry keys fill the same installed version, and the first line that yields a
        // value wins.
        _ConfigureInstalledVersion(line, FALSE);
        break;
    case VnConfigKey::CurrentVersionRegKey64:
        _ConfigureInstalledVersion(line, TRUE);
        break;
    case VnConfigKey::OnOldVersionReturnSuccess:
        m_config.returnSuccessOnOldVersion = IsFlagOn(value);
        break;
    case VnConfigKey::Ld:
        // "LD" was read before the other keys; here it is as unsupported as an unknown key.
        m_log.Warning("..Warning! Installer configuration %s is not supported", key);
        break;
    }
    m_log.Detail("CInfFile::_ReadInstallerConfiguration() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ConfigureAppId(const char* value)
{
    // An AppID given from outside or by an earlier line is kept, and later AppId lines are
    // ignored.
    if (!m_appId.empty()) {
        m_log.Detail("..We already have appid %s set. We will not read this configuration", m_appId.c_str());
        return ERROR_SUCCESS;
    }
    m_log.Detail("..AppID has not been set externally. We will read it from this configuration");
    m_appId = value;
    m_log.Detail("..Internal AppID set to %s", m_appId.c_str());
    // The chosen AppID is also handed to the log.
    m_log.SetAppId(m_appId.c_str());
    return ERROR_SUCCESS;
}

void CInfFile::_ConfigureShared(const char* value)
{
    m_config.shared = IsFlagOn(value);
    m_log.Detail(m_config.shared ? "..This inf specifies that it is a shared module"
                                 : "..This inf specifies that it is NOT a shared module");
}

void CInfFile::_ConfigureNoAdmin(const char* value)
{
    m_config.noAdminRequired = IsFlagOn(value);
    m_log.Detail(m_config.noAdminRequired
                     ? "..This inf specifies that administrator privilege is not required."
                     : "..This inf specifies that administrator privilege is required.");
}

void CInfFile::_ConfigureForceReboot(const char* key, const char* value)
{
    m_config.forceReboot = IsFlagOn(value);
    if (m_config.forceReboot)
        m_log.Error("..We will force a REBOOT_REQUIRED on all platforms based on INF %s configuration", key);
    else
        m_log.Detail(
            "..We will NOT force a REBOOT_REQUIRED on all platforms. Let the installer take its course");
}

void CInfFile::_ConfigureVersionToInstall(const char* value)
{
    // A version set from outside or by an earlier line is kept.
    if (!m_config.versionToInstall.empty()) {
        m_log.Detail("..We already have Version to Install set as %s. We will not read this configuration",
                     m_config.versionToInstall.c_str());
        return;
    }
    m_log.Detail("..Version to Install has not been set externally. We will read it from this configuration");
    m_config.versionToInstall = value;
    m_log.Detail("..Version to Install has been set to %s", value);
}

void CInfFile::_ConfigureInstalledVersion(INFCONTEXT* line, BOOL is64)
{
    if (!m_config.installedVersion.empty()) {
        m_log.Detail(
            "..We already have Current Version in Registry set as %s. We will not read this configuration",
            m_config.installedVersion.c_str());
        return;
    }
    m_log.Detail("..Current Version in Registry has not been set externally. We will read it from this "
                 "configuration");
    VnText version = ReadBuildVersion(line, is64);
    // An empty or unreadable value leaves installedVersion empty, so a later CurrentVersionRegKey
    // line can still set it.
    if (version && *version.get()) {
        m_config.installedVersion = version.get();
        m_log.Detail("..Current Version in Registry has been set to %s", version.get());
    } else {
        m_log.Detail("..Unable to detect version in Registry.  Not doing build validation");
    }
}

// Fields 1 to 3 of the line name the root key, subkey and value; field 0 is the configuration key.
// The REG_SZ value is read in two calls, a size query and then the read. The result is null on any
// failure, including a non-string type.
VnText CInfFile::ReadBuildVersion(INFCONTEXT* line, BOOL is64)
{
    VnText root = _GetStringField(1, line);
    VnText subkey = _GetStringField(2, line);
    VnText name = _GetStringField(3, line);
    if (!root) {
        m_log.Error("Cannot read build version from registry: missing root key specification");
        return nullptr;
    }
    HKEY rootKey = VnRegistryRootOf(root.get());
    if (!rootKey) {
        m_log.Error("Cannot read build version from registry: invalid root key specified");
        return nullptr;
    }
    // A 64-bit request reads the 64-bit registry view; otherwise the process's default view is
    // used.
    REGSAM view = is64 ? KEY_WOW64_64KEY : 0;
    const char* subkeyText = subkey ? subkey.get() : "";
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (ReadRegistryValue(rootKey, subkeyText, name.get(), &type, nullptr, &size, FALSE, view) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return nullptr;
    // Two extra zeroed bytes keep the text terminated even if the stored string lacks a
    // terminator.
    VnText version(new (std::nothrow) char[size + 2]());
    if (!version)
        return nullptr;
    // room caps the second read at the size reported by the first call.
    DWORD room = size;
    if (ReadRegistryValue(rootKey, subkeyText, name.get(), &type, reinterpret_cast<BYTE*>(version.get()),
                          &room, FALSE, view) != ERROR_SUCCESS ||
        type != REG_SZ)
        return nullptr;
    return version;
}
