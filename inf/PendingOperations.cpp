#include "inf/InfFile.h"

// Operations whose subsystems this engine does not have yet. Each one says so in the log and fails
// with ERROR_CALL_NOT_IMPLEMENTED, so that no script step passes for done.

#define VN_PENDING_COMMAND(name)                                                                             \
    DWORD CInfFile::name(const char* section, DWORD)                                                         \
    {                                                                                                        \
        m_log.Error("CInfFile::" #name "() is not available in this engine (section [%s])",                  \
                    section ? section : "");                                                                 \
        return ERROR_CALL_NOT_IMPLEMENTED;                                                                   \
    }

VN_PENDING_COMMAND(_CreateServiceUpdated)
VN_PENDING_COMMAND(_ProcessInfsAsync)
VN_PENDING_COMMAND(_CreateService)
VN_PENDING_COMMAND(_ProcessInfs)
VN_PENDING_COMMAND(_ProcessInfsUpdated)
VN_PENDING_COMMAND(_ProcessUserConfiguration)
VN_PENDING_COMMAND(_ProcessPermissions)
VN_PENDING_COMMAND(_ProcessRegObfuscate)
VN_PENDING_COMMAND(_ProcessRegLink)
VN_PENDING_COMMAND(_ProcessDelRegLink)
VN_PENDING_COMMAND(_ProcessDelReg64)
VN_PENDING_COMMAND(_ProcessUpdateEnvVars)
VN_PENDING_COMMAND(_ProcessUpdateDirIds)

#undef VN_PENDING_COMMAND

namespace {

DWORD NotAvailable(const CLogger& log, const char* operation)
{
    log.Error("CInfFile::%s() is not available in this engine", operation);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace

std::string CInfFile::GetLocaleId()
{
    NotAvailable(m_log, "GetLocaleId");
    return {};
}

DWORD CInfFile::_RunInfAsync(std::span<VnAsyncJob* const>, DWORD)
{
    return NotAvailable(m_log, "_RunInfAsync");
}

DWORD CInfFile::PreInstall()
{
    return NotAvailable(m_log, "PreInstall");
}

DWORD CInfFile::_PostInstall()
{
    return NotAvailable(m_log, "_PostInstall");
}

DWORD CInfFile::ExpandEnvironmentStrings(const char*, char*, DWORD)
{
    NotAvailable(m_log, "ExpandEnvironmentStrings");
    return 0;
}

BOOL CInfFile::GetCommonFilesFolder(std::string&, BOOL)
{
    NotAvailable(m_log, "GetCommonFilesFolder");
    return FALSE;
}

BOOL CInfFile::GetCommonAppDataFolder(std::string&, BOOL)
{
    NotAvailable(m_log, "GetCommonAppDataFolder");
    return FALSE;
}

DWORD CInfFile::GetProgramFilesFolder(std::string&)
{
    return NotAvailable(m_log, "GetProgramFilesFolder");
}

DWORD CInfFile::ExpandDirectoryIds(std::string&)
{
    return NotAvailable(m_log, "ExpandDirectoryIds");
}

void CInfFile::OnVariableNotAssigned(const char*, const char*)
{
    NotAvailable(m_log, "OnVariableNotAssigned");
}

DWORD CInfFile::_ReadVars(const char*, const char*, ULONG_PTR, INFCONTEXT*)
{
    return NotAvailable(m_log, "_ReadVars");
}

LONG CInfFile::ReadRegistryValue(HKEY, const char*, const char*, DWORD*, BYTE*, DWORD*, BOOL, REGSAM)
{
    return static_cast<LONG>(NotAvailable(m_log, "ReadRegistryValue"));
}

BOOL CInfFile::SetDirectoryId(DWORD, const char*)
{
    NotAvailable(m_log, "SetDirectoryId");
    return FALSE;
}

DWORD CInfFile::Install(DWORD)
{
    return NotAvailable(m_log, "Install");
}

void CInfFile::Uninstall()
{
    NotAvailable(m_log, "Uninstall");
}
