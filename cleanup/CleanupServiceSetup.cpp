// Setting up the one cleanup service that runs the machine-wide list after the next start.
#include "cleanup/CleanupServiceSetup.h"

#include "cleanup/CleanUp.h"
#include "cleanup/CleanUpServiceText.h"
#include "platform/FileReplace.h"
#include "platform/FileVersion.h"
#include "platform/FolderSecurity.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/ProcessSettings.h"
#include "platform/SecureRandom.h"
#include "platform/ShellFolders.h"
#include "platform/TextConvert.h"
#include "platform/VersionCompare.h"
#include "platform/WriteJudge.h"

#include <knownfolders.h>

#include <ctime>
#include <new>
#include <optional>
#include <vector>

namespace {

using namespace VnCleanUpServiceText;

// The last byte of SECURITY_NT_AUTHORITY.
constexpr BYTE kNtAuthority = 5;
// The name of the trust service. GuardPresent opens it under this name, and a cleanup service may
// be made to depend on it.
constexpr char kGuardService[] = "vnxgrd";
// Multi-strings: the trust service, or no dependency at all.
constexpr char kGuardDependency[] = "vnxgrd\0";
// A lone terminator is an empty multi-string. ChangeServiceConfigA given this clears a service's
// dependencies, where nullptr would leave them as they are.
constexpr char kNoDependency[] = "\0";
// Used by VnProgramDataFolder when the known-folder lookup fails, or when its path does not
// convert to the ANSI code page.
constexpr char kDefaultProgramData[] = "C:\\ProgramData";
// The copy's name when the module path has no file-name part.
constexpr char kDefaultExecutableName[] = "vninst.exe";
// Folders of that name that exist already are skipped; this many tries find a free one.
constexpr int kFolderAttempts = 100;
// The random part of a service's name has six decimal digits.
constexpr DWORD kRandomBound = 1000000;

// The bytes a query function fills after telling their size; 0, 8, or the query's error.
template <class Query> DWORD QueryGrowing(std::vector<BYTE>& buffer, Query query)
{
    // Four rounds let a list that grows between the size query and the next call be asked for
    // again, with a larger buffer each time, before ERROR_MORE_DATA is returned.
    for (int round = 0; round < 4; ++round) {
        DWORD needed = 0;
        // The first round passes null and size 0, so the query only reports needed. A query that
        // succeeds on an empty buffer returns 0 with nothing filled.
        if (query(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
            return ERROR_SUCCESS;
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA)
            return error;
        try {
            // The buffer takes the size the query asked for when that is more than it holds, and
            // otherwise doubles plus 64, so each retry grows. An empty buffer that reports needed
            // 0 becomes 64 bytes.
            buffer.assign(needed > buffer.size() ? needed : buffer.size() * 2 + 64, 0);
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    // Reached only after each of the four rounds asked for more room.
    return ERROR_MORE_DATA;
}

// Deletes every entry whose account is neither of the two; 0 or the error of DeleteAce.
DWORD KeepOnly(PACL dacl, PSID system, PSID administrators, const VnSecurityFunctions& functions,
               const CLogger& log)
{
    // index moves on only when an entry is kept or passed over. After DeleteAce the next entry
    // slides into the same index and AceCount drops by one, so each entry is looked at once.
    for (DWORD index = 0; index < dacl->AceCount;) {
        void* ace = nullptr;
        // An entry that cannot be read is left in the list and passed over; it does not end the
        // cut.
        if (!GetAce(dacl, index, &ace)) {
            log.Warning("Unable to get ACE");
            ++index;
            continue;
        }
        const BYTE type = static_cast<ACE_HEADER*>(ace)->AceType;
        // Other layouts carry no plain SID at this place: they are no entry of the two either.
        const bool plain = type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE;
        // Allowed and denied entries share one layout up to SidStart, so the allowed-entry cast
        // reads the SID of either kind.
        PSID sid = plain ? static_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart) : nullptr;
        // Entries naming SYSTEM or Administrators stay, whether they allow or deny. A list of
        // Users, SYSTEM and Administrators ends with the last two.
        if (sid && (functions.equalSid(sid, system) || functions.equalSid(sid, administrators))) {
            ++index;
            continue;
        }
        // The list is cut in place inside the caller's descriptor buffer. On a failure the entries
        // deleted so far are gone from the buffer, but nothing has been written to the file yet.
        if (!DeleteAce(dacl, index)) {
            const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
            log.Error("Failed to delete ACE. Error: %d", static_cast<int>(error));
            return error;
        }
        log.Detail("Deleted ACE successfully");
    }
    return ERROR_SUCCESS;
}

// Reviews every service whose name marks it as a cleanup service for one list file. It deletes
// orphans, refreshes a live one, and registers a new service in a freshly made protected folder
// only when no existing service will run this list.
class CServiceSetup
{
public:
    // m_listFile is a reference, so the caller's string must outlive the setup. An empty
    // modulePath or programData on the machine falls back to the running executable or the
    // system's ProgramData folder.
    CServiceSetup(const CLogger& log, const VnCleanUpMachine& machine, const std::string& listFile)
        : m_log(log), m_machine(machine), m_win32(*machine.win32), m_listFile(listFile),
          m_module(machine.modulePath.empty() ? VnRunningExecutable() : machine.modulePath),
          m_programData(machine.programData.empty() ? VnProgramDataFolder(log) : machine.programData)
    {
    }

    // The review comes first, so orphans are gone and a live service prevents a second one. Any
    // error from the review returns before anything is registered.
    DWORD Run()
    {
        bool live = false;
        if (const DWORD error = ReviewExisting(live))
            return error;
        return live ? ERROR_SUCCESS : Register();
    }

private:
    // A null handle means the open failed; callers read the last error right after.
    CServiceHandle Manager(DWORD access) const
    {
        return CServiceHandle(m_win32.OpenSCManagerA(nullptr, nullptr, access), m_win32.CloseServiceHandle);
    }

    // Enumerates Win32 services in every state. The loop ends early once a live service for this
    // list is seen, and the first review that fails ends it with that error.
    DWORD ReviewExisting(bool& live)
    {
        CServiceHandle manager = Manager(SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_CONNECT);
        if (!manager) {
            const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
            m_log.Error("Error opening Service Control Manager. Error: %d", static_cast<int>(error));
            return error;
        }
        std::vector<BYTE> buffer;
        DWORD count = 0;
        const DWORD error = QueryGrowing(buffer, [&](BYTE* data, DWORD size, DWORD* needed) {
            // resume starts at 0 on each round, so every round enumerates from the start into the
            // grown buffer, and count describes only the last call.
            DWORD resume = 0;
            return m_win32.EnumServicesStatusExA(manager.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                 SERVICE_STATE_ALL, data, size, needed, &count, &resume,
                                                 nullptr);
        });
        if (error == ERROR_NOT_ENOUGH_MEMORY) {
            m_log.Critical("FATAL. Could not allocate memory");
            return error;
        }
        if (error != ERROR_SUCCESS) {
            m_log.Error("Error enumerating services. Error: %d", static_cast<int>(error));
            return error;
        }
        // The buffer holds count entries whose name pointers point further into the same buffer.
        // It must stay alive and unchanged while services is read.
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
        for (DWORD i = 0; i < count && !live; ++i) {
            // A service with no name reads as an empty string.
            const std::string name = services[i].lpServiceName ? services[i].lpServiceName : "";
            if (!IsCleanUpServiceName(name))
                continue;
            if (const DWORD reviewed =
                    ReviewService(manager.Get(), name, services[i].ServiceStatusProcess.dwCurrentState, live))
                return reviewed;
        }
        return ERROR_SUCCESS;
    }

    DWORD ReviewService(SC_HANDLE manager, const std::string& name, DWORD state, bool& live)
    {
        // DELETE is asked for now because an orphan found here is deleted through this same
        // handle.
        CServiceHandle service(m_win32.OpenServiceA(manager, name.c_str(),
                                                    DELETE | SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG),
                               m_win32.CloseServiceHandle);
        if (!service) {
            const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
            m_log.Error("Error opening service %s. Error: %d", name.c_str(), static_cast<int>(error));
            // A cleanup service that ends deletes itself: one on its way out cannot run the list,
            // and must not keep this run from registering the one that will.
            return error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_SERVICE_MARKED_FOR_DELETE
                       ? ERROR_SUCCESS
                       : error;
        }
        std::vector<BYTE> config;
        // The configuration's string pointers point into config, which lives until this method
        // returns.
        if (const DWORD error = QueryConfig(service.Get(), config)) {
            if (error == ERROR_NOT_ENOUGH_MEMORY)
                m_log.Critical("FATAL. Could not allocate memory");
            else
                m_log.Error("Error querying service configuration for %s. Error: %d", name.c_str(),
                            static_cast<int>(error));
            return error;
        }
        // Dependencies follow whether the trust service is there now. This happens before the role
        // is decided, so services that are then left alone or deleted get it too.
        SetDependencies(manager, service.Get());
        const auto* found = reinterpret_cast<const QUERY_SERVICE_CONFIGA*>(config.data());
        const std::string command = found->lpBinaryPathName ? found->lpBinaryPathName : "";
        const std::string executable = ExecutableOfCommand(command);
        // A program counts only if its path names an existing file.
        const bool exists = !executable.empty() && VnPath::IsFile(executable);
        // adminOnly is judged only for a stopped service whose program exists. A running service
        // or a missing program skips the path check and reads as false.
        FoundService seen{command, exists, state,
                          exists && state == SERVICE_STOPPED && AdminOnly(name, executable)};
        switch (RoleOf(seen, m_listFile, m_programData)) {
        case ServiceRole::OtherList:
            return ERROR_SUCCESS;
        case ServiceRole::Running:
            m_log.Warning("..Cleanup service %s is running and has taken its list over. It does not clean up "
                          "what was added after that",
                          name.c_str());
            return ERROR_SUCCESS;
        case ServiceRole::Live:
            live = true;
            m_log.Detail("Did not create a VnInst cleanup service; another instance of VnInst will already "
                         "clean up using %s",
                         m_listFile.c_str());
            // Only a live service's program is refreshed. A running one is left as it is.
            RefreshExecutable(executable);
            return ERROR_SUCCESS;
        case ServiceRole::Orphan:
            break;
        }
        m_log.Detail("..Deleting an orphaned VnInst cleanup service \"%s\".", name.c_str());
        // A failed delete is only logged. The service may still be registered when the new one is
        // made.
        if (!m_win32.DeleteService(service.Get()))
            m_log.Warning("..Unable to delete service \"%s\"", name.c_str());
        // Where others may write, the name may lead through a link of theirs by the time it is deleted.
        if (seen.adminOnly)
            m_machine.deleteFiles(executable.c_str(), FALSE);
        else if (exists)
            m_log.Warning("..Left the orphaned service's program %s where it is", executable.c_str());
        // ReviewExisting goes on to the next service after an orphan, with live still false.
        return ERROR_SUCCESS;
    }

    bool AdminOnly(const std::string& name, const std::string& executable) const
    {
        // Allowed() alone decides. A refusal is logged with its reason text.
        const CVnVerdict verdict = VnJudgePath(executable);
        if (verdict.Allowed())
            return true;
        m_log.Warning(
            "..Cleanup service %s does not run from where SYSTEM and Administrators alone may write (%s)",
            name.c_str(), verdict.Text().c_str());
        return false;
    }

    DWORD QueryConfig(SC_HANDLE service, std::vector<BYTE>& config) const
    {
        return QueryGrowing(config, [&](BYTE* data, DWORD size, DWORD* needed) {
            return m_win32.QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(data), size,
                                               needed);
        });
    }

    // 0 with present set; the error of the test otherwise.
    DWORD GuardPresent(SC_HANDLE manager, bool& present) const
    {
        // present is cleared first, so every error path leaves it false.
        present = false;
        CServiceHandle guard(m_win32.OpenServiceA(manager, kGuardService, SERVICE_QUERY_CONFIG),
                             m_win32.CloseServiceHandle);
        if (!guard) {
            const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
            // A trust service that is not installed is no error; it reads as absent.
            return error == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SUCCESS : error;
        }
        std::vector<BYTE> config;
        if (const DWORD error = QueryConfig(guard.Get(), config))
            return error;
        const auto* found = reinterpret_cast<const QUERY_SERVICE_CONFIGA*>(config.data());
        const std::string executable =
            GuardExecutableOfCommand(found->lpBinaryPathName ? found->lpBinaryPathName : "");
        // A registered trust service whose program is missing also reads as absent, so no
        // dependency is set on it.
        present = !executable.empty() && VnPath::IsFile(executable);
        return ERROR_SUCCESS;
    }

    const char* Dependencies(SC_HANDLE manager) const
    {
        bool present = false;
        if (const DWORD error = GuardPresent(manager, present))
            m_log.Error("Failed to determine if vnxgrd service exists with error %d",
                        static_cast<int>(error));
        // An error is logged and reads as absent, so the cleanup service then gets no dependency.
        return present ? kGuardDependency : kNoDependency;
    }

    void SetDependencies(SC_HANDLE manager, SC_HANDLE service) const
    {
        const char* dependencies = Dependencies(manager);
        m_log.Detail("Modifying service with proper dependencies");
        // SERVICE_NO_CHANGE and the nulls leave everything except the dependency list as it is. A
        // failure is only logged.
        if (!m_win32.ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                          nullptr, nullptr, nullptr, dependencies, nullptr, nullptr, nullptr))
            m_log.Error("Failed to modify service to add/remove vnxgrd service dependency with error %d",
                        static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
    }

    // A live service runs the newer engine of the two.
    void RefreshExecutable(const std::string& executable) const
    {
        m_log.Detail("We will compare current file version, with the registered cleanup service");
        const std::string own = ReadFileVersionText(m_module.c_str());
        const std::string theirs = ReadFileVersionText(executable.c_str());
        // An empty version text on either side stops before any copy is made.
        if (own.empty()) {
            m_log.Warning("failed to get current file version");
            return;
        }
        m_log.Detail("our current install exe version is %s", own.c_str());
        if (theirs.empty()) {
            m_log.Warning("failed to get existing file version");
            return;
        }
        m_log.Detail("our existing install exe version is %s", theirs.c_str());
        // A copy is made only when the registered program is the older one. Equal or newer
        // versions leave it in place.
        if (CompareVersions(own, theirs, ',') != VNVER_INSTALLED_OLDER) {
            m_log.Detail(
                "our current vninst is older or has the same version as registered clean up service");
            return;
        }
        m_log.Detail("our current vninst has newer file version, replacing old version of vninst");
        char longPath[MAX_PATH];
        std::string target = executable;
        // The path may be in short form. The long form is used when it fits; a return of MAX_PATH
        // or more is the size needed, so the path as found is kept then.
        const DWORD length = GetLongPathNameA(executable.c_str(), longPath, sizeof(longPath));
        if (length == 0 || length >= sizeof(longPath))
            m_log.Warning("Failed to get long path name of existing cleanup service from file path %s ",
                          executable.c_str());
        else
            target = longPath;
        m_log.Detail("our current install exe path is %s", m_module.c_str());
        m_log.Detail("our existing install exe path is %s", target.c_str());
        // The service starts this file at the next boot: a copy cut short would leave no cleanup.
        if (const DWORD error = VnReplaceWithCopy(m_module.c_str(), target.c_str(), VnFolderReaders::None))
            m_log.Warning("Unable to replace file. Error: %lu", error);
        else
            VnRestrictToSystemAndAdministrators(target.c_str(), m_log);
    }

    // A folder this run creates, in one step with an access list of SYSTEM and Administrators only:
    // the LocalSystem service starts from it, so no other account may put a library, a list or a
    // link there. One of that name that exists already may have been made by anyone and is never used.
    DWORD CreateServiceFolder(std::string& randomPart, std::string& folder) const
    {
        // Read once, so every attempt's random part is built with the same time.
        const long long seconds = static_cast<long long>(time(nullptr));
        // A missing ProgramData folder is created. If that fails, the error surfaces as the folder
        // creation error below.
        if (!VnPath::IsDirectory(m_programData))
            CreateDirectoryPath(m_programData.c_str());
        for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
            DWORD random = 0;
            // If the random source fails, the setup ends; no name is formed without it.
            if (!VnSecureRandomBelow(kRandomBound, random)) {
                const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
                m_log.Error("..Unable to get a random value for the cleanup service. Error: %d",
                            static_cast<int>(error));
                return error;
            }
            randomPart = RandomPart(static_cast<int>(random), seconds);
            // The same randomPart later goes into the service name and the display name.
            folder = VnPath::Join(m_programData, std::string(kFolderMark) + randomPart);
            const DWORD error =
                VnCreateProtectedFolder(folder, VnFolderReaders::None, m_machine.createFolder);
            if (error == ERROR_SUCCESS) {
                m_log.Detail("..Created the folder %s", folder.c_str());
                m_log.Detail("..Got random value %s. This will be appended to the filename as well as the "
                             "service name",
                             randomPart.c_str());
                return ERROR_SUCCESS;
            }
            // Only ERROR_ALREADY_EXISTS leads to another try; any other error ends at once.
            if (error != ERROR_ALREADY_EXISTS) {
                m_log.Error("..Unable to create the folder %s. Error: %d", folder.c_str(),
                            static_cast<int>(error));
                return error;
            }
            m_log.Warning(
                "..The folder %s exists already and was not made by this run. Taking another random "
                "value",
                folder.c_str());
        }
        // After kFolderAttempts names that each existed already. randomPart and folder then hold
        // the last name tried, and no folder was made.
        return ERROR_ALREADY_EXISTS;
    }

    DWORD PlaceExecutable(const std::string& folder, std::string& executable) const
    {
        // VnRunningExecutable returns an empty string when the module path does not fit in
        // MAX_PATH.
        if (m_module.empty()) {
            m_log.Error("..Error getting module file name. Error: %d",
                        static_cast<int>(ERROR_FILE_NOT_FOUND));
            return ERROR_FILE_NOT_FOUND;
        }
        const std::string_view name = VnPath::FileName(m_module);
        // The copy keeps the running module's file name.
        executable = VnPath::Join(folder, name.empty() ? std::string_view(kDefaultExecutableName) : name);
        if (const DWORD error =
                VnReplaceWithCopy(m_module.c_str(), executable.c_str(), VnFolderReaders::None)) {
            m_log.Error("..Error copying file %s to %s. Error: %u", m_module.c_str(), executable.c_str(),
                        static_cast<unsigned>(error));
            return error;
        }
        // The copy stays in place whatever the narrowing of its access list returns.
        VnRestrictToSystemAndAdministrators(executable.c_str(), m_log);
        m_log.Detail("..Successfully copied file %s to %s", m_module.c_str(), executable.c_str());
        return ERROR_SUCCESS;
    }

    // Each step after the folder exists removes the folder again on failure.
    // ERROR_DUPLICATE_SERVICE_NAME and ERROR_SERVICE_EXISTS keep it, because a service of that
    // name is registered already.
    DWORD Register() const
    {
        std::string randomPart, folder, executable;
        if (const DWORD error = CreateServiceFolder(randomPart, folder))
            return error;
        if (const DWORD error = PlaceExecutable(folder, executable)) {
            m_machine.deleteTree(folder.c_str(), TRUE);
            return error;
        }
        CServiceHandle manager = Manager(SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
        if (!manager) {
            const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
            m_log.Error(
                "Error opening Service Control Manager. Error: %d. Unable to create VnInst service for "
                "cleanup",
                static_cast<int>(error));
            m_machine.deleteTree(folder.c_str(), TRUE);
            return error;
        }
        const DWORD error = CreateCleanUpService(manager.Get(), randomPart, executable);
        if (error != ERROR_SUCCESS && error != ERROR_DUPLICATE_SERVICE_NAME && error != ERROR_SERVICE_EXISTS)
            m_machine.deleteTree(folder.c_str(), TRUE);
        return error;
    }

    DWORD CreateCleanUpService(SC_HANDLE manager, const std::string& randomPart,
                               const std::string& executable) const
    {
        // The name, display name and command all derive from randomPart and the copied program.
        const std::string name = ServiceName(randomPart);
        const std::string display = DisplayName(randomPart);
        const std::string command = Command(executable);
        const char* dependencies = Dependencies(manager);
        // The service starts automatically in its own process, and its start errors are ignored.
        // No account is given, so it runs as LocalSystem.
        CServiceHandle service(
            m_win32.CreateServiceA(manager, name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                   command.c_str(), nullptr, nullptr, dependencies, nullptr, nullptr),
            m_win32.CloseServiceHandle);
        // The handle closes when service leaves scope; the service stays registered.
        if (service) {
            m_log.Detail("..Successfully added service %s for cleanup to run command: %s", name.c_str(),
                         command.c_str());
            return ERROR_SUCCESS;
        }
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        if (error != ERROR_DUPLICATE_SERVICE_NAME && error != ERROR_SERVICE_EXISTS) {
            m_log.Warning("..Error creating service %s for cleanup. Error: %d", name.c_str(),
                          static_cast<int>(error));
            return error;
        }
        // A service of this name exists: its dependencies are set again, and the error goes back
        // to Register, which then keeps the folder.
        m_log.Warning("..Cleanup service %s already exists. Error: %d", name.c_str(),
                      static_cast<int>(error));
        CServiceHandle existing(
            m_win32.OpenServiceA(manager, name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG),
            m_win32.CloseServiceHandle);
        if (!existing)
            m_log.Warning("Failed to open existing cleanup service with error %d",
                          static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
        else
            SetDependencies(manager, existing.Get());
        return error;
    }

    const CLogger& m_log;
    const VnCleanUpMachine& m_machine;
    const CVnWin32API& m_win32;
    // The caller's list path, compared by RoleOf; it must outlive Run.
    const std::string& m_listFile;
    // The source of every copy and the reference version in RefreshExecutable.
    std::string m_module;
    std::string m_programData;
};

} // namespace

std::string VnRunningExecutable()
{
    // ModulePath from the process settings comes before the module's own path.
    const std::string& settings = VnProcessSettings().ModulePath;
    if (!settings.empty())
        return settings;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A path of MAX_PATH characters or more is truncated by GetModuleFileNameA and so reads as
    // empty, which PlaceExecutable refuses.
    return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string();
}

std::string VnProgramDataFolder(const CLogger& log)
{
    std::wstring wide;
    std::string folder;
    if (GetKnownFolderPath(FOLDERID_ProgramData, 0, wide))
        folder = VnTryFromWide(wide, CP_ACP).value_or(std::string());
    if (folder.empty()) {
        folder = kDefaultProgramData;
        log.Detail("%%ProgramData%% unavailable. Use default all user data path: %s", folder.c_str());
    }
    // Trailing separators are cut so VnPath::Join adds exactly one. "C:\ProgramData\" becomes
    // "C:\ProgramData".
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

DWORD VnRestrictToSystemAndAdministrators(const char* file, const CLogger& log,
                                          const VnSecurityFunctions& functions)
{
    if (!functions.Complete()) {
        log.Error("Failed to init security API");
        return ERROR_PROC_NOT_FOUND;
    }
    DWORD needed = 0;
    // This call passes no buffer only to learn the size. It is expected to fail, so needed, not
    // the return value, shows whether it worked.
    functions.getFileSecurity(file, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) {
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        log.Error("Failed to get file security size. Error: %d", static_cast<int>(error));
        return error;
    }
    std::vector<BYTE> descriptor;
    try {
        descriptor.assign(needed, 0);
    } catch (const std::bad_alloc&) {
        log.Error("Failed to init security descriptor. Error: %d", static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!functions.getFileSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) {
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        log.Error("Failed to get file security. Error: %d", static_cast<int>(error));
        return error;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // A file whose descriptor has no DACL, or a null one, is refused. The error is
    // ERROR_INVALID_ACL unless a last error is set.
    if (!functions.getSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present ||
        !dacl) {
        const DWORD error = VnLastErrorOr(ERROR_INVALID_ACL);
        log.Error("Failed to get file DACL. Error: %d", static_cast<int>(error));
        return error;
    }
    const DWORD systemRid[] = {SECURITY_LOCAL_SYSTEM_RID};
    const DWORD administratorsRids[] = {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
    CVnSid system(functions), administrators(functions);
    // SYSTEM is S-1-5-18, and Administrators is S-1-5-32-544, from the builtin domain RID and the
    // admins alias RID.
    DWORD sidError = system.Make(kNtAuthority, systemRid);
    if (sidError == ERROR_SUCCESS)
        sidError = administrators.Make(kNtAuthority, administratorsRids);
    if (sidError != ERROR_SUCCESS) {
        log.Error("Failed to init SID");
        return sidError;
    }
    // The cut is made on the DACL inside descriptor. The new descriptor below points at it, so
    // descriptor must live until setFileSecurity returns.
    if (const DWORD error = KeepOnly(dacl, system.Get(), administrators.Get(), functions, log))
        return error;
    // An absolute descriptor that carries only the cut DACL. No owner or group is set, and only
    // DACL information is written.
    SECURITY_DESCRIPTOR cut;
    if (!functions.initializeSecurityDescriptor(&cut, SECURITY_DESCRIPTOR_REVISION) ||
        !functions.setSecurityDescriptorDacl(&cut, TRUE, dacl, FALSE)) {
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        log.Error("Failed to init security descriptor. Error: %d", static_cast<int>(error));
        return error;
    }
    // SE_DACL_PROTECTED, together with PROTECTED_DACL_SECURITY_INFORMATION, keeps the folder's
    // inheritable entries from returning onto the file.
    if (!functions.setSecurityDescriptorControl(&cut, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        log.Error("Failed to disable parent inheritable. Error: %d", static_cast<int>(error));
        return error;
    }
    if (!functions.setFileSecurity(file, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   &cut)) {
        const DWORD error = VnLastErrorOr(ERROR_GEN_FAILURE);
        log.Error("Failed to set file security. Error: %d", static_cast<int>(error));
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD CCleanUp::SetCleaupIfRequired()
{
    m_log.Detail("In CCleanUp::SetCleaupIfRequired()");
    DWORD result = ERROR_SUCCESS;
    // m_lock covers other threads of this process; the mutex below covers other processes.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // With no list file there is nothing to clean up: no service is looked at, and 0 is returned.
    if (VnPath::IsFile(m_file)) {
        m_log.Detail("..Successfully verified that %s file exists", m_file.c_str());
        // Runs that end at once would each find no service and register one of their own.
        CCleanUpMutex held(m_log, "the cleanup service's setup", "setting up the cleanup service",
                           m_mutexWait);
        // When the mutex is not owned within m_mutexWait, its error is returned and no service is
        // touched.
        result = held.Owned() ? CServiceSetup(m_log, m_machine, m_file).Run() : held.Error();
    }
    m_log.Detail("CCleanUp::SetCleaupIfRequired() returning %d", static_cast<int>(result));
    return result;
}
