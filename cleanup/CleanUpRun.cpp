// The run of the cleanup service: the machine-wide list carried out after the restart.
#include "cleanup/CleanUp.h"

#include "cleanup/CleanupServiceSetup.h"
#include "cleanup/CleanUpServiceText.h"
#include "cleanup/ProfileFile.h"
#include "cleanup/QueuedDeletions.h"
#include "cleanup/CleanupProgram.h"
#include "cleanup/RunExclusion.h"
#include "cleanup/SelfDeletion.h"
#include "platform/ChangedSince.h"
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/ProgramLaunch.h"
#include "platform/SecureRandom.h"
#include "platform/WriteJudge.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

// The name of a list the service has taken over has five random digits before "cleanup.ini".
constexpr DWORD kTakenOverBound = 100000;
constexpr size_t kTakenOverNameLength = 16;
// Progress of the cleanup run reaches the file after this many entries or this long.
constexpr unsigned kProgressBatchEntries = 1000;
constexpr ULONGLONG kProgressBatchMs = 2000;

// An item as the file functions take it: either separator, no trailing one, any case.
std::string ItemKey(std::string_view item)
{
    std::string key = VnProfileFile::FoldCase(item);
    std::replace(key.begin(), key.end(), '/', '\\');
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

// Each installed item and every folder above it, by key, with the item that makes it held.
std::unordered_map<std::string, std::string> HeldItems(const std::vector<std::string>& installed)
{
    std::unordered_map<std::string, std::string> held;
    for (const std::string& item : installed) {
        for (std::string key = ItemKey(item); !key.empty(); key = std::string(VnPath::Parent(key))) {
            if (!held.emplace(key, item).second)
                break;
        }
    }
    return held;
}

// The installed item that the entry's item is, lies in, or is a folder above; null when none.
// Lying in one counts because an installed folder holds only what this run put there.
const std::string* InstalledRelative(const std::unordered_map<std::string, std::string>& held,
                                     const std::unordered_map<std::string, std::string>& installedKeys,
                                     const std::string& entryKey)
{
    if (const auto found = held.find(entryKey); found != held.end())
        return &found->second;
    for (std::string key(VnPath::Parent(entryKey)); !key.empty(); key = std::string(VnPath::Parent(key))) {
        if (const auto found = installedKeys.find(key); found != installedKeys.end())
            return &found->second;
    }
    return nullptr;
}

} // namespace

std::string CCleanUp::ModulePath() const
{
    return m_machine.modulePath.empty() ? VnRunningExecutable() : m_machine.modulePath;
}

bool CCleanUp::IsAdministrator() const
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    BOOL member = FALSE;
    const bool asked = m_machine.win32->CheckTokenMembership &&
                       m_machine.win32->CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return asked && member;
}

DWORD CCleanUp::CleanUp(BOOL deleteSelf)
{
    m_log.Detail("In CCleanUp::CleanUp()");
    DWORD result;
    // Engine runs going on now finish first: the list may delete the installer folder they work in.
    CRunSlots runs;
    if (runs.AcquireAll(m_log, m_mutexWait) == ERROR_TIMEOUT) {
        m_log.Error("..Engine runs went on past the wait. Leaving %s for the next start", m_file.c_str());
        result = ERROR_TIMEOUT;
    } else {
        CCleanUpMutex held(m_log, "cleaning up", "executing cleanup", m_mutexWait);
        if (held.Owned()) {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            result = RunOwned(deleteSelf);
        } else {
            // The list stays whole, and so does the service that will run it at the next start.
            m_log.Error("..Another VnInst process holds the cleanup list. Leaving %s for the next start",
                        m_file.c_str());
            result = held.Error();
        }
    }
    m_log.Detail("CCleanUp::CleanUp() returns %d", static_cast<int>(result));
    return result;
}

// Lists this service took over and did not finish (the machine went down) come first; then the
// machine-wide list. The service and its copy go only when nothing is left for a later start.
DWORD CCleanUp::RunOwned(BOOL deleteSelf)
{
    const std::string machineWide = m_file;
    DWORD result = ERROR_SUCCESS;
    m_lastCommit = GetTickCount64();
    for (const std::string& taken : TakenOverLists()) {
        m_log.Warning("..Resuming %s, which this service took over at an earlier start and did not finish",
                      taken.c_str());
        m_file = taken;
        m_shared = false;
        if ((result = RunList(machineWide)) != ERROR_SUCCESS)
            break;
    }
    m_file = machineWide;
    m_shared = true;
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Leaving %s for the next start", machineWide.c_str());
    } else if (!VnPath::IsFile(m_file)) {
        m_log.Warning("..File %s does not exist", m_file.c_str());
    } else {
        TakeListOver();
        result = RunList(machineWide);
    }
    if (!VnPath::Exists(machineWide) && TakenOverLists().empty())
        RemoveOwnService(deleteSelf);
    return result;
}

// Carries out the list's file and deletes it; a run stopped for lack of rights or memory hands
// what it did not handle back to the machine-wide list (or keeps the file when it cannot). A list
// that cannot be read stays as it is for the next start.
DWORD CCleanUp::RunList(const std::string& machineWide)
{
    // The service holds the list alone (the mutex, and a file of its own once taken over): read once,
    // it stays what the file holds, whatever its length.
    std::vector<std::pair<std::string, std::string>> sections;
    if (const DWORD read = VnProfileFile::ReadList(m_file, sections, m_log)) {
        m_log.Error("..Could not read %s. Error: %d. Keeping it for the next start", m_file.c_str(),
                    static_cast<int>(read));
        return read;
    }
    std::vector<std::string> kept;
    const DWORD result = RunSections(sections, kept);
    if (result == ERROR_ACCESS_DENIED || result == ERROR_NOT_ENOUGH_MEMORY) {
        if (!HandBackUnhandled(machineWide))
            _DeleteFileIfExists();
        return result;
    }
    m_log.Detail("..Deleting empty parent paths");
    for (const std::string& item : kept)
        _DeleteParent(item.c_str());
    _DeleteFileIfExists();
    return result;
}

// "%05dcleanup.ini" beside the running executable: the names TakeListOver gives.
std::vector<std::string> CCleanUp::TakenOverLists() const
{
    std::vector<std::string> lists;
    const std::string module = ModulePath();
    if (module.empty())
        return lists;
    for (const auto& [list, refusal] : TakenOverListsIn(std::string(VnPath::Parent(module)))) {
        if (refusal.empty())
            lists.push_back(list);
        else
            m_log.Error("..Not running %s, which this service did not write (%s)", list.c_str(),
                        refusal.c_str());
    }
    return lists;
}

// Only what a service wrote itself counts: another account's file of that name would be run as SYSTEM.
std::vector<std::pair<std::string, std::string>> CCleanUp::TakenOverListsIn(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> lists;
    WIN32_FIND_DATAA found{};
    CFindHandle find(FindFirstFileA(VnPath::Join(folder, "?????cleanup.ini").c_str(), &found));
    if (!find)
        return lists;
    do {
        const std::string_view name(found.cFileName);
        const bool digits =
            name.size() == kTakenOverNameLength &&
            std::all_of(name.begin(), name.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::string list = VnPath::Join(folder, name);
        lists.emplace_back(list, VnJudgePath(list).Text());
    } while (FindNextFileA(find.Get(), &found));
    return lists;
}

// The list moves next to the running executable, so that engine runs from now on start a new one.
// Where it cannot move it is carried out in place.
void CCleanUp::TakeListOver()
{
    const std::string module = ModulePath();
    if (module.empty()) {
        m_log.Error("..There was an error getting module file name: %s. Error: %d", m_file.c_str(),
                    static_cast<int>(ERROR_FILE_NOT_FOUND));
        return;
    }
    m_log.Detail("..Successfully got module file name: %s", module.c_str());
    // Lines a hand edit left that the code page lacks are set aside beside the machine-wide list, where
    // support looks: the service's folder goes with the service.
    if (CListFileRewrite clean(m_file, m_log); clean.Begin() == ERROR_SUCCESS)
        clean.Replace();
    DWORD random = 0;
    if (!VnSecureRandomBelow(kTakenOverBound, random)) {
        m_log.Error("..Unable to get a random value for the list's new name. Error: %d",
                    static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
        return;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "%05lu%s", static_cast<unsigned long>(random), "cleanup.ini");
    const std::string target = VnPath::Join(VnPath::Parent(module), name);
    VnProfileFile::Forget(m_file);
    if (!CopyFileA(m_file.c_str(), target.c_str(), FALSE)) {
        m_log.Error("..Failed moving file %s to %s. Error: %d", m_file.c_str(), target.c_str(),
                    static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
        return;
    }
    if (!VnDeleteFile(m_file.c_str())) {
        m_log.Warning("..Failed to delete original ini file");
        VnDeleteFile(target.c_str());
        return;
    }
    m_log.Detail("..Successfully moved file %s to %s", m_file.c_str(), target.c_str());
    m_file = target;
    m_shared = false;
}

DWORD CCleanUp::RunSections(const std::vector<std::pair<std::string, std::string>>& sections,
                            std::vector<std::string>& kept)
{
    if (sections.empty()) {
        m_log.Warning("..File %s exists but there are no sections to process", m_file.c_str());
        return ERROR_SUCCESS;
    }
    m_log.Detail("..Enumerating sections and processing each one");
    // A name given twice reads as its first section, which runs once.
    std::unordered_set<std::string> run;
    for (const auto& [name, lines] : sections) {
        if (!run.insert(VnProfileFile::FoldCase(name)).second)
            continue;
        if (const DWORD result = RunSection(name, lines, kept); result != ERROR_SUCCESS)
            return result;
    }
    return ERROR_SUCCESS;
}

DWORD CCleanUp::RunSection(const std::string& section, std::string_view lines, std::vector<std::string>& kept)
{
    m_log.Detail("..Processing section %s", section.c_str());
    m_log.Detail("..Enumerating entries in section %s and processing each one", section.c_str());
    DWORD result = ERROR_SUCCESS;
    VnProfileText::ForEachString(lines, [&](std::string_view line) {
        const std::string text(line);
        m_log.Detail("..Processing section entry: %s", text.c_str());
        const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
        const std::string item(entry.key);
        if ((result = RunEntry(item, entry.value.value_or(std::string_view()), kept)) != ERROR_SUCCESS)
            return false;
        m_log.Detail("..Deleting entry %s from section [%s]", item.c_str(), section.c_str());
        AddEntry(section.c_str(), item.c_str(), nullptr);
        CommitProgress(!VnCleanupEntry::Parse(entry.value.value_or(std::string_view())).Deletes());
        return true;
    });
    return result;
}

// What was handled leaves the file in batches, so that a machine that goes down repeats little and
// 10,000 entries cost a handful of rewrites; a program leaves it at once, so that it runs once.
void CCleanUp::CommitProgress(bool program)
{
    ++m_handledSinceCommit;
    const ULONGLONG now = GetTickCount64();
    if (!program && m_handledSinceCommit < kProgressBatchEntries && now - m_lastCommit < kProgressBatchMs)
        return;
    Commit();
    m_handledSinceCommit = 0;
    m_lastCommit = now;
}

DWORD CCleanUp::RunEntry(const std::string& item, std::string_view value, std::vector<std::string>& kept)
{
    const VnCleanupEntry entry = VnCleanupEntry::Parse(value);
    if (entry.kind == VnCleanupEntry::Kind::Run) {
        const std::string& arguments = entry.arguments;
        m_log.Detail("..%s is going to get executed", item.c_str());
        // Checked again now: the file may have changed since it was recorded. Held until it has run.
        VnCleanupProgram program = VnResolveCleanupProgram(item, arguments, VnSystemRegsvr32Paths());
        program.fingerprint = entry.fingerprint;
        CHeldFile checked;
        if (VnHoldCleanupProgram(m_log, item, program, checked) != ERROR_SUCCESS)
            return ERROR_SUCCESS;
        DWORD exitCode = 0;
        const DWORD error =
            _CreateProcessAndWait(program.program.c_str(), arguments.c_str(), TRUE, &exitCode, TRUE);
        if (error != ERROR_SUCCESS)
            m_log.Error("..%s did not get executed properly. Error: %d, Exit Code: %d", item.c_str(),
                        static_cast<int>(error), static_cast<int>(exitCode));
        else
            m_log.Detail("..%s executed with exit code %d", item.c_str(), static_cast<int>(exitCode));
        return ERROR_SUCCESS;
    }
    const bool folder = VnPath::IsDirectory(item);
    if (!folder && !IsExistingFile(item.c_str())) {
        m_log.Warning("..%s is neither a directory, nor a file.", item.c_str());
        return ERROR_SUCCESS;
    }
    if (const DWORD error = DeleteItem(item, folder))
        return error;
    if (entry.kind == VnCleanupEntry::Kind::DeleteWithParent &&
        _DeleteParent(item.c_str()) == ERROR_DIR_NOT_EMPTY)
        kept.push_back(item);
    return ERROR_SUCCESS;
}

// 0 also for a failure that is only reported; ERROR_ACCESS_DENIED stops the run.
DWORD CCleanUp::DeleteItem(const std::string& item, bool isFolder)
{
    m_log.Detail(isFolder ? "..%s is a directory. Deleting it" : "..%s is a file. Deleting it", item.c_str());
    SetLastError(ERROR_SUCCESS);
    const BOOL deleted = isFolder ? VnDeleteLoggingQueued(m_log, m_machine.deleteTree, item.c_str(), TRUE)
                                  : VnDeleteLoggingQueued(m_log, m_machine.deleteFiles, item.c_str(), FALSE);
    const DWORD error = GetLastError();
    if (deleted) {
        m_log.Detail(isFolder ? "..Directory %s was deleted successfully" : "..Successfully deleted file: %s",
                     item.c_str());
        return ERROR_SUCCESS;
    }
    if (error == ERROR_ACCESS_DENIED && !IsAdministrator()) {
        m_log.Warning(isFolder ? "..current process does not have admin rights to remove directory, clean up "
                                 "will commence on next admin login"
                               : "..current process does not have admin rights to remove file, clean up will "
                                 "commence on next admin login");
        return ERROR_ACCESS_DENIED;
    }
    if (error == kVnErrorLinkInPath)
        m_log.Error("..%s lies behind a link in a folder above it. It is not deleted", item.c_str());
    m_log.Error(isFolder ? "..Error deleting Directory: %s" : "..Error deleting file: %s", item.c_str());
    return ERROR_SUCCESS;
}

// What a stopped run did not handle goes back into the machine-wide list, so that the service,
// still registered, carries it out at the next start. True when the list's file is to stay.
bool CCleanUp::HandBackUnhandled(const std::string& startedFrom)
{
    Commit();
    if (lstrcmpiA(m_file.c_str(), startedFrom.c_str()) == 0)
        return true;
    if (const DWORD error = _MergeIniFiles(m_file.c_str(), startedFrom.c_str())) {
        m_log.Error("..Could not hand the entries not handled back to %s. Error: %d. Keeping %s",
                    startedFrom.c_str(), static_cast<int>(error), m_file.c_str());
        return true;
    }
    return false;
}

void CCleanUp::RemoveOwnService(BOOL deleteSelf)
{
    const std::string module = ModulePath();
    m_log.Detail("..Successfully got module file name: %s", module.c_str());
    const std::string name = VnCleanUpServiceText::ServiceNameOfExecutable(module);
    if (!name.empty()) {
        CHKey run;
        LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_machine.runKey.c_str(), 0, KEY_SET_VALUE, run.Put());
        if (error == ERROR_SUCCESS)
            error = RegDeleteValueA(run.Get(), name.c_str());
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            m_log.Warning("..Unable to delete %s from run key. Error: %d", name.c_str(),
                          static_cast<int>(error));
        const CVnWin32API& win32 = *m_machine.win32;
        CServiceHandle manager(win32.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS),
                               win32.CloseServiceHandle);
        if (!manager) {
            m_log.Warning("..Unable to open Service Control Manager. Error: %d",
                          static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
        } else {
            CServiceHandle service(win32.OpenServiceA(manager.Get(), name.c_str(), DELETE),
                                   win32.CloseServiceHandle);
            if (!service)
                m_log.Warning("..Unable to open service %s.  Error: %d", name.c_str(),
                              static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
            else if (!win32.DeleteService(service.Get()))
                m_log.Warning("..Unable to delete cleanup service. Error: %d",
                              static_cast<int>(VnLastErrorOr(ERROR_GEN_FAILURE)));
        }
    }
    if (deleteSelf)
        VnDeleteSelf(module, m_machine.deleteTree);
}

DWORD CCleanUp::_CreateProcessAndWait(const char* program, const char* arguments, BOOL wait, DWORD* exitCode,
                                      BOOL hidden)
{
    m_log.Detail("In CCleanUp::_CreateProcessAndWait()");
    const std::string args = arguments ? arguments : "";
    m_log.Detail("..Trying to create process %s with command line %s", program, args.c_str());
    CVnProgramLaunch launch;
    // An engine the program runs goes on under the cleanup run's hold.
    const DWORD result = launch.Start(program, args, hidden != FALSE, HeldRunHandles());
    if (result != ERROR_SUCCESS) {
        m_log.Error("%s", launch.FailureText().c_str());
    } else {
        m_log.Detail("..CreateProcess(%s) success", program);
        if (wait && launch.Wait(m_machine.programWaitMs, exitCode) == WAIT_TIMEOUT)
            m_log.Error("..%s did not end within %lu seconds. Not waiting for it any longer", program,
                        m_machine.programWaitMs / 1000);
    }
    m_log.Detail("CCleanUp::_CreateProcessAndWait() returns %d", static_cast<int>(result));
    return result;
}

DWORD CCleanUp::_DeleteParent(const char* path)
{
    m_log.Detail("In CCleanUp::_DeleteParent()");
    if (!path || !*path) {
        m_log.Error("Parameter to CCleanUp::_DeleteParent() is invalid");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to delete the parent folder of %s", path);
    DWORD result = ERROR_SUCCESS;
    if (!strchr(path, '\\')) {
        m_log.Warning("Did not find parent to delete");
    } else {
        const std::string parent(VnPath::Parent(path));
        if (!VnRemoveFolder(parent.c_str())) {
            result = VnLastErrorOr(ERROR_GEN_FAILURE);
            m_log.Detail("..RemoveDirectory(%s) failed. Error: %d", parent.c_str(), static_cast<int>(result));
        }
    }
    m_log.Detail("CCleanUp::_DeleteParent() returns %d", static_cast<int>(result));
    return result;
}

void CCleanUp::_DeleteFileIfExists()
{
    m_log.Detail("In CCleanUp::_DeleteFileIfExists()");
    if (VnPath::IsFile(m_file)) {
        m_log.Detail("..File %s exists", m_file.c_str());
        VnProfileFile::Forget(m_file);
        if (DeleteMatchingFiles(m_file.c_str(), FALSE))
            m_log.Detail("..Successfully deleted file %s", m_file.c_str());
        else
            m_log.Error("..Error deleting file %s", m_file.c_str());
    } else {
        m_log.Warning("..File %s does not exist", m_file.c_str());
    }
    m_log.Detail("CCleanUp::_DeleteFileIfExists() returns");
}

DWORD CCleanUp::WithdrawItem(const char* item)
{
    if (!item || !*item)
        return Commit();
    const std::string wanted = VnProfileFile::FoldCase(item);
    return WithdrawEntries([&](const std::string& key, std::string_view, const std::string& section) {
        if (VnProfileFile::FoldCase(key) != wanted)
            return false;
        m_log.Error("..Withdrawing entry %s from section [%s]", key.c_str(), section.c_str());
        return true;
    });
}

DWORD CCleanUp::WithdrawDeletionsOf(const std::vector<std::string>& installed)
{
    const std::unordered_map<std::string, std::string> held = HeldItems(installed);
    if (held.empty())
        return Commit();
    std::unordered_map<std::string, std::string> installedKeys;
    for (const std::string& item : installed)
        installedKeys.emplace(ItemKey(item), item);
    return WithdrawEntries([&](const std::string& key, std::string_view value, const std::string& section) {
        if (!VnCleanupEntry::Parse(value).Deletes())
            return false;
        const std::string* relative = InstalledRelative(held, installedKeys, ItemKey(key));
        if (!relative)
            return false;
        m_log.Error("..Withdrawing entry %s=%s from section [%s]: it would delete the installed item %s",
                    key.c_str(), std::string(value).c_str(), section.c_str(), relative->c_str());
        return true;
    });
}

DWORD CCleanUp::WithdrawDeletionsChangedSince(const char* section, const FILETIME& since)
{
    if (!section || !*section)
        return ERROR_INVALID_PARAMETER;
    return WithdrawEntries([&](const std::string& key, std::string_view value, const std::string& name) {
        if (_stricmp(name.c_str(), section) || !VnCleanupEntry::Parse(value).Deletes() ||
            !VnChangedSince(key.c_str(), since))
            return false;
        m_log.Error("..Withdrawing entry %s=%s from section [%s]: this run wrote into it", key.c_str(),
                    std::string(value).c_str(), name.c_str());
        return true;
    });
}

// Read and written under the cleanup mutex when the list is the machine-wide one: an entry another
// run adds in between is judged too. The list is read once and written once, whatever its length.
DWORD CCleanUp::WithdrawEntries(const EntryTest& withdrawn)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::optional<CCleanUpMutex> shared;
    if (m_shared) {
        shared.emplace(m_log, "withdrawing", "withdrawing entries", m_mutexWait);
        if (!shared->Owned())
            return shared->Error();
    }
    if (const DWORD error = Commit())
        return error;
    // Every list still to be carried out meets the withdrawal: lists of runs that ended and lists a
    // cleanup service took over and did not finish would otherwise delete what this run keeps.
    if (m_shared)
        AdoptPendingLists(m_file);
    if (!VnPath::IsFile(m_file))
        return ERROR_SUCCESS;
    CListFileRewrite rewrite(m_file, m_log);
    DWORD result = rewrite.Begin();
    const std::vector<std::string> names =
        result == ERROR_SUCCESS ? rewrite.SectionNames() : std::vector<std::string>();
    for (auto section = names.begin(); result == ERROR_SUCCESS && section != names.end(); ++section) {
        std::vector<VnProfileText::Change> changes;
        const std::string lines = rewrite.Lines(*section);
        VnProfileText::ForEachString(lines, [&](std::string_view line) {
            const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
            const std::string key(entry.key);
            if (!key.empty() && withdrawn(key, entry.value.value_or(std::string_view()), *section))
                changes.push_back({key, std::nullopt});
            return true;
        });
        if (!changes.empty())
            result = rewrite.Change(*section, changes);
    }
    if (result == ERROR_SUCCESS)
        result = rewrite.Replace();
    if (result != ERROR_SUCCESS)
        m_log.Error("..Could not withdraw entries from %s through %s. Error: %lu", m_file.c_str(),
                    rewrite.NewFile().c_str(), result);
    return result;
}
