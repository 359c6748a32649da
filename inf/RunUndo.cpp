#include "inf/InfFile.h"

#include "inf/ops/ServiceCalls.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"

#include <string>
#include <vector>

namespace {

const char* Named(VnJournalKind kind)
{
    switch (kind) {
    case VnJournalKind::ServiceCreated:
        return "the service it created";
    case VnJournalKind::ServiceChanged:
        return "the earlier configuration of service";
    case VnJournalKind::FileCreated:
        return "the file it placed";
    case VnJournalKind::FolderCreated:
        return "the folder it created";
    case VnJournalKind::FileReplaced:
        return "the earlier copy of";
    case VnJournalKind::RegistryKeyCreated:
        return "the registry key it created";
    case VnJournalKind::RegistryValueCreated:
        return "the registry value it created";
    case VnJournalKind::RegistryValueReplaced:
        return "the earlier data of registry value";
    }
    return "";
}

// The service, file or folder by its name; a registry entry by its key and value.
std::string Described(const VnJournalEntry& entry)
{
    if (entry.kind == VnJournalKind::RegistryKeyCreated)
        return entry.key.root + "\\" + entry.key.path;
    if (entry.kind == VnJournalKind::RegistryValueCreated ||
        entry.kind == VnJournalKind::RegistryValueReplaced)
        return "'" + entry.name + "' of " + entry.key.root + "\\" + entry.key.path;
    return entry.name;
}

} // namespace

// A failed installation leaves the machine as the run found it, as far as the run itself changed it.
void CInfFile::_TakeBackFailedRun()
{
    if (m_journal.Empty())
        return;
    m_log.Error("..Taking back what this failed installation created");
    for (const VnJournalEntry& entry : m_journal.UndoOrder()) {
        const DWORD error = _TakeBack(entry);
        if (error != ERROR_SUCCESS)
            m_log.Error("..Could not take back %s %s. Error: %d", Named(entry.kind), Described(entry).c_str(),
                        static_cast<int>(error));
    }
}

DWORD CInfFile::_TakeBack(const VnJournalEntry& entry)
{
    switch (entry.kind) {
    case VnJournalKind::ServiceCreated:
        return _DeleteCreatedService(entry.name.c_str());
    case VnJournalKind::ServiceChanged:
        return _RestoreServiceConfig(entry.name.c_str(), entry.earlier);
    case VnJournalKind::FileCreated:
        return _DeleteCreatedFile(entry.name.c_str());
    case VnJournalKind::FolderCreated:
        return _RemoveCreatedFolder(entry.name.c_str());
    case VnJournalKind::FileReplaced:
        return _PutBackKeptFile(entry.name.c_str(), entry.kept);
    case VnJournalKind::RegistryKeyCreated:
        return _DeleteCreatedKey(entry.key);
    case VnJournalKind::RegistryValueCreated:
        return _DeleteCreatedValue(entry.key, entry.name);
    case VnJournalKind::RegistryValueReplaced:
        // SetupAPI wrote over it in place.
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_INVALID_PARAMETER;
}

DWORD CInfFile::_OpenJournalService(const char* name, DWORD access, CServiceHandle& manager,
                                    CServiceHandle& service)
{
    manager = CServiceHandle(m_win32->OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS),
                             m_win32->CloseServiceHandle);
    if (!manager)
        return VnFailedCallError();
    service = CServiceHandle(m_win32->OpenServiceA(manager.Get(), name, access), m_win32->CloseServiceHandle);
    return service ? ERROR_SUCCESS : VnFailedCallError();
}

// Stopped first: a service deleted while it runs stays until it stops, and one set to start
// automatically would run at the next boot.
DWORD CInfFile::_DeleteCreatedService(const char* name)
{
    CServiceHandle manager;
    CServiceHandle service;
    DWORD error = _OpenJournalService(name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS, manager, service);
    if (error == ERROR_SERVICE_DOES_NOT_EXIST)
        return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS)
        return error;
    _StopService(service.Get(), name);
    if (!m_win32->DeleteService(service.Get()))
        return VnFailedCallError();
    m_log.Warning("..Deleted service %s, which this failed installation created", name);
    return ERROR_SUCCESS;
}

DWORD CInfFile::_RestoreServiceConfig(const char* name, const VnServiceConfig& earlier)
{
    CServiceHandle manager;
    CServiceHandle service;
    DWORD error = _OpenJournalService(name, SERVICE_CHANGE_CONFIG, manager, service);
    if (error != ERROR_SUCCESS)
        return error;
    if (!m_win32->ChangeServiceConfigA(service.Get(), earlier.serviceType, earlier.startType,
                                       SERVICE_NO_CHANGE, earlier.binaryPath.c_str(),
                                       earlier.loadOrderGroup.c_str(), nullptr, nullptr, nullptr, nullptr,
                                       earlier.displayName.c_str()))
        return VnFailedCallError();
    m_log.Warning("..Gave service %s its configuration from before this failed installation back", name);
    return ERROR_SUCCESS;
}

namespace {

// What the run made is still there as a plain file or folder, reached through no link: 0 and its
// attributes. 2 when it is gone already; another error when what is there is not the run's.
DWORD CheckOwnEntry(const char* path, bool folder, DWORD& attributes)
{
    attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ERROR_FILE_NOT_FOUND;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
        return folder ? ERROR_DIRECTORY : ERROR_FILE_EXISTS;
    return VnCheckPathLevels(path, true);
}

} // namespace

DWORD CInfFile::_DeleteCreatedFile(const char* path)
{
    DWORD attributes = 0;
    if (const DWORD error = CheckOwnEntry(path, false, attributes))
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    if (!VnDeleteFile(path))
        return VnFailedCallError();
    m_log.Warning("..Deleted %s, which this failed installation placed", path);
    return ERROR_SUCCESS;
}

// Removed only when empty: what someone else put into it since is theirs.
DWORD CInfFile::_RemoveCreatedFolder(const char* path)
{
    DWORD attributes = 0;
    if (const DWORD error = CheckOwnEntry(path, true, attributes))
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    if (!VnRemoveFolder(path))
        return VnFailedCallError();
    m_log.Warning("..Removed folder %s, which this failed installation created", path);
    return ERROR_SUCCESS;
}

// The earlier file comes back only from where the engine itself set it aside; its queued deletion
// then finds nothing.
DWORD CInfFile::_PutBackKeptFile(const char* path, const std::string& kept)
{
    if (kept.empty())
        return ERROR_FILE_NOT_FOUND;
    const DWORD attributes = GetFileAttributesA(kept.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return ERROR_FILE_NOT_FOUND;
    if (DWORD error = _DeleteCreatedFile(path); error != ERROR_SUCCESS)
        return error;
    if (!VnMoveFileNow(kept.c_str(), path, 0))
        return VnFailedCallError();
    m_log.Warning("..Put the earlier %s back from %s", path, kept.c_str());
    return ERROR_SUCCESS;
}

DWORD CInfFile::_JournalPlacement(const std::string& path)
{
    if (path.empty())
        return INVALID_FILE_ATTRIBUTES;
    // Under Wine a name that is missing costs a search of its whole folder: it is looked up once.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        m_journal.FileReplaced(path);
        return attributes;
    }
    _JournalMissingFolders(std::string(VnPath::Parent(path)));
    m_journal.FileCreated(path);
    return attributes;
}

DWORD CInfFile::_JournalCopyTarget(const std::string& path)
{
    const bool missing = m_targetFolders.KnownMissing(path);
    m_targetFolders.Placing(path);
    if (!missing)
        return _JournalPlacement(path);
    m_journal.FileCreated(path);
    return INVALID_FILE_ATTRIBUTES;
}

// Outermost first, so that they are removed innermost first.
void CInfFile::_JournalMissingFolders(const std::string& folder)
{
    std::vector<std::string> missing;
    for (std::string level = folder; !level.empty() && !VnPath::Exists(level);
         level = std::string(VnPath::Parent(level)))
        missing.push_back(level);
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        m_journal.FolderCreated(*level);
}
