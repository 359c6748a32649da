// Handing a run's list over to the machine-wide list, and removing that list.
#include "cleanup/CleanUp.h"

#include "cleanup/CleanupServiceSetup.h"
#include "cleanup/CleanUpServiceText.h"
#include "cleanup/ProfileFile.h"
#include "cleanup/RunMark.h"
#include "platform/Handles.h"
#include "platform/InstallerFolder.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/StepClock.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The first pause after a sharing violation and the longest one it doubles up to.
constexpr DWORD kFirstHeldPauseMs = 20;
constexpr DWORD kLongestHeldPauseMs = 1000;

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// A scanner or a backup agent opens a list for a moment without sharing it: the whole merge is tried
// again, pausing longer each time, under the bound of the list's mutex. A list held beyond it is
// treated as a holder of the mutex that hangs would be: the run is to be retried later.
template <class Attempt>
DWORD WaitingOutHolders(const CLogger& log, const char* list, CleanUpMutexWait wait, Attempt attempt)
{
    const ULONGLONG start = GetTickCount64();
    for (DWORD pause = kFirstHeldPauseMs;; pause = std::min(pause * 2, kLongestHeldPauseMs)) {
        const DWORD result = attempt();
        if (result != ERROR_SHARING_VIOLATION && result != ERROR_LOCK_VIOLATION)
            return result;
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= wait.giveUpMs) {
            log.Error("..%s stayed open in another process for %lu ms (Error: %lu). Try again later", list,
                      static_cast<unsigned long>(waited), result);
            return ERROR_INSTALL_ALREADY_RUNNING;
        }
        if (pause == kFirstHeldPauseMs)
            log.Warning("..%s is open in another process (Error: %lu). Waiting for it", list, result);
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(pause, wait.giveUpMs - waited)));
    }
}

// Drops the changes to items that the lines (a section of the target) hold already.
void LeaveOutItemsOf(std::string_view lines, std::vector<VnProfileText::Change>& changes)
{
    std::unordered_set<std::string> held;
    VnProfileText::ForEachString(lines, [&](std::string_view line) {
        held.insert(VnProfileFile::FoldCase(VnProfileText::SplitEntry(line).key));
        return true;
    });
    std::erase_if(changes, [&](const VnProfileText::Change& change) {
        return held.contains(VnProfileFile::FoldCase(change.item));
    });
}

} // namespace

DWORD CCleanUp::CopyCleanupToInstaller()
{
    CVnStepScope list(VnStep::List);
    m_log.Detail("In CCleanUp::CopyCleanupToInstaller()");
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (const DWORD error = Commit())
        return error;
    std::string folder;
    if (const DWORD error = CreateInstallerFolder(folder)) {
        m_log.Error(
            "Unable to create installer folder %s for cleanup ini. Not copying ini file %s. Error: %lu",
            folder.c_str(), m_file.c_str(), error);
        return error;
    }
    const std::string target = VnPath::Join(folder, "cleanup.ini");
    AdoptPendingLists(target);
    if (!VnPath::IsFile(m_file)) {
        m_log.Detail("File %s does not exist. Nothing to copy over", m_file.c_str());
        return ERROR_SUCCESS;
    }
    if (lstrcmpiA(target.c_str(), m_file.c_str()) == 0) {
        m_log.Warning("File %s is already at the destination location (%s). Not doing anything",
                      m_file.c_str(), target.c_str());
        return ERROR_SUCCESS;
    }
    VnProfileFile::Forget(m_file);
    // Always a merge, never a move: the target is written anew by this process, so it never takes
    // over what the private file's creator or anyone in between left on it.
    const DWORD result = MergeIntoInstallerList(target);
    if (result == ERROR_SUCCESS) {
        m_file = target;
        m_shared = true;
        m_log.Detail("..Set new cleanup workfile to %s", m_file.c_str());
    } else {
        m_log.Error("..Entries of %s could not be put into %s. Keeping %s as cleanup workfile",
                    m_file.c_str(), target.c_str(), m_file.c_str());
    }
    m_log.Detail("CCleanUp::CopyCleanupToInstaller() returns");
    return result;
}

DWORD CCleanUp::MarkRunning()
{
    const std::string mark = m_file + ".run";
    const std::string record = RunMarkText(CurrentRunRecord());
    // Held without shared deletion until the list is released; gone with the process, or deletable
    // by the next run after a power cut. Its record tells the next run whether this one goes on.
    m_runMark.Reset(CreateFileA(mark.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    DWORD written = 0;
    if (m_runMark &&
        WriteFile(m_runMark.Get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr))
        return ERROR_SUCCESS;
    const DWORD error = VnLastErrorOr(ERROR_CANNOT_MAKE);
    m_runMark.Reset();
    m_log.Error("..Could not mark %s as the list of a running process. Error: %lu", m_file.c_str(), error);
    return error;
}

void CCleanUp::AdoptPendingLists(const std::string& target)
{
    CCleanUpMutex shared(m_log, "merge", "executing merge", m_mutexWait);
    if (!shared.Owned())
        return;
    AdoptUnfinishedLists(std::string(VnPath::Parent(target)), target);
    AdoptTakenOverLists(target);
}

// A run that was killed, lost its power, or could not merge leaves its private list in the
// installer folder. Its mark tells whether the run goes on: a mark that is gone, pending deletion,
// or names a process that no longer runs belongs to a run that ended, and the list is merged by
// this run. A mark without a record (earlier engines) is its run's while it cannot be deleted.
void CCleanUp::AdoptUnfinishedLists(const std::string& folder, const std::string& target)
{
    WIN32_FIND_DATAA found{};
    CFindHandle find(FindFirstFileA(VnPath::Join(folder, "{*}.ini").c_str(), &found));
    if (!find)
        return;
    do {
        const std::string list = VnPath::Join(folder, found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            lstrcmpiA(list.c_str(), m_file.c_str()) == 0)
            continue;
        const std::string mark = list + ".run";
        const RunMarkState state = RunMarkStateOf(mark);
        if (state == RunMarkState::Live)
            continue;
        if (!DeleteFileA(mark.c_str()) && state == RunMarkState::Unrecorded &&
            GetLastError() != ERROR_FILE_NOT_FOUND)
            continue;
        m_log.Warning("..%s is the list of a run that ended before it handed its entries over. Merging it",
                      list.c_str());
        if (_MergeIniFiles(list.c_str(), target.c_str()) != ERROR_SUCCESS)
            continue;
        VnProfileFile::Forget(list);
        DeleteFileA(list.c_str());
    } while (FindNextFileA(find.Get(), &found));
}

// A cleanup service that took its list over and stopped before it finished (killed, or the machine went
// down) carries the rest out at its next start. A reinstallation in between withdraws from the
// machine-wide list: the rest comes back into it first, below the entries recorded since, which are
// newer. Any service's folder counts: one that is no longer registered would never run its list.
void CCleanUp::AdoptTakenOverLists(const std::string& target)
{
    const std::string programData =
        m_machine.programData.empty() ? VnProgramDataFolder(m_log) : m_machine.programData;
    WIN32_FIND_DATAA found{};
    CFindHandle find(FindFirstFileA(
        VnPath::Join(programData, std::string(VnCleanUpServiceText::kFolderMark) + "*").c_str(), &found));
    if (!find)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        for (const auto& [list, refusal] : TakenOverListsIn(VnPath::Join(programData, found.cFileName))) {
            if (!refusal.empty()) {
                m_log.Warning("..Not merging %s, which no cleanup service wrote (%s)", list.c_str(),
                              refusal.c_str());
                continue;
            }
            m_log.Warning("..%s is a list a cleanup service took over and did not finish. Merging it",
                          list.c_str());
            if (_MergeIniFiles(list.c_str(), target.c_str(), true) != ERROR_SUCCESS)
                continue;
            VnProfileFile::Forget(list);
            DeleteFileA(list.c_str());
        }
    } while (FindNextFileA(find.Get(), &found));
}

// The private file goes only once every entry is in the target: it is the last copy of them.
DWORD CCleanUp::MergeIntoInstallerList(const std::string& target)
{
    if (VnPath::Exists(target))
        m_log.Detail("..File %s already exists. We need to append the contents of the current file(%s) to "
                     "this file",
                     target.c_str(), m_file.c_str());
    if (const DWORD error = _MergeIniFiles(m_file.c_str(), target.c_str()))
        return error;
    VnProfileFile::Forget(m_file);
    if (!DeleteFileA(m_file.c_str()))
        m_log.Warning("..Unable to delete file %s after merging it into %s. Error: %lu", m_file.c_str(),
                      target.c_str(), GetLastError());
    return ERROR_SUCCESS;
}

DWORD CCleanUp::_MergeIniFiles(const char* source, const char* target, bool keepTargetEntries)
{
    m_log.Detail("In CCleanUp::_MergeIniFiles()");
    if (IsEmpty(source) || IsEmpty(target)) {
        m_log.Error("Parameters to CCleanUp::_MergeIniFiles() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    ListSections sections;
    DWORD result = VnProfileFile::ReadList(source, sections, m_log);
    if (result == ERROR_NOT_ENOUGH_MEMORY) {
        m_log.Critical("FATAL. Could not allocate memory");
        return result;
    }
    if (result != ERROR_SUCCESS) {
        m_log.Error("..Could not read the sections of %s. Error: %lu", source, result);
        return result;
    }
    if (sections.empty()) {
        m_log.Error("File %s exists but there are no sections to process. Cannot merge", source);
        return ERROR_SUCCESS;
    }
    {
        CCleanUpMutex shared(m_log, "merge", "executing merge", m_mutexWait);
        result = shared.Owned()
                     ? WaitingOutHolders(m_log, target, m_mutexWait,
                                         [&] { return MergeLocked(target, sections, keepTargetEntries); })
                     : shared.Error();
    }
    m_log.Detail("CCleanUp::_MergeIniFiles() returns");
    return result;
}

// The target is read once, changed a section at a time in memory, and written once into a new file
// that then replaces it.
DWORD CCleanUp::MergeLocked(const char* target, const ListSections& sections, bool keepTargetEntries)
{
    CListFileRewrite rewrite(target, m_log);
    DWORD result = rewrite.Begin();
    if (result != ERROR_SUCCESS)
        m_log.Error("..Could not start a new version of %s in %s. Error: %lu", target,
                    rewrite.NewFile().c_str(), result);
    m_log.Detail("..Enumerating sections and processing each one");
    for (auto section = sections.begin(); result == ERROR_SUCCESS && section != sections.end(); ++section) {
        std::vector<VnProfileText::Change> changes = ChangesOf(*section, target);
        if (keepTargetEntries)
            LeaveOutItemsOf(rewrite.Lines(section->first), changes);
        if ((result = rewrite.Change(section->first, changes)) != ERROR_SUCCESS)
            m_log.Error("..Could not write section [%s] into %s. Error: %lu", section->first.c_str(),
                        rewrite.NewFile().c_str(), result);
    }
    if (result == ERROR_SUCCESS && (result = rewrite.Replace()) != ERROR_SUCCESS)
        m_log.Error("..Could not replace %s with %s. Error: %lu", target, rewrite.NewFile().c_str(), result);
    return result;
}

// A line without '=' is an item without a kind, which the cleanup run deletes; "item=" keeps
// that meaning, where no value would withdraw the target's entry instead.
std::vector<VnProfileText::Change> CCleanUp::ChangesOf(const std::pair<std::string, std::string>& section,
                                                       const char* target) const
{
    m_log.Detail("..Processing section %s", section.first.c_str());
    if (!section.second.empty())
        m_log.Detail("..Enumerating entries in section %s and processing each one", section.first.c_str());
    std::vector<VnProfileText::Change> changes;
    VnProfileText::ForEachString(section.second, [&](std::string_view line) {
        m_log.Detail("..Writing entry %s into section [%s] of file %s", std::string(line).c_str(),
                     section.first.c_str(), target);
        const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
        changes.push_back({std::string(entry.key), std::string(entry.value.value_or(std::string_view()))});
        return true;
    });
    return changes;
}

DWORD CCleanUp::DeleteCleanupFromInstaller()
{
    m_log.Detail("In CCleanUp::DeleteCleanupFromInstaller()");
    std::string path;
    if (const DWORD error = _GetInstallerIniPath(path)) {
        m_log.Error("Could not get the path to common files folder. Cannot delete ini file");
        return error;
    }
    if (!VnPath::Exists(path)) {
        m_log.Detail("Cleanup ini does not exist at %s. Nothing to delete", path.c_str());
        return ERROR_SUCCESS;
    }
    VnProfileFile::Forget(path);
    if (!DeleteFileA(path.c_str())) {
        const DWORD error = VnLastErrorOr(ERROR_ACCESS_DENIED);
        m_log.Error("Unable to delete cleanup ini at %s. Error %lu", path.c_str(), error);
        return error;
    }
    m_log.Detail("Successfully deleted cleanup ini at %s", path.c_str());
    return ERROR_SUCCESS;
}
