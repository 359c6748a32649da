#pragma once
#include "cleanup/CleanUpMachine.h"
#include "cleanup/CleanUpMutex.h"
#include "cleanup/CleanupEntry.h"
#include "cleanup/ProfileText.h"
#include "log/Logger.h"
#include "platform/Handles.h"
#include "platform/VnRefCount.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The cleanup list: an INI file, written through the private-profile functions, of the files and
// folders to delete and the programs to run once the engine has exited. Sections are application
// ids; every line is item=kind (VnCleanupEntry).
//
// Entries are gathered and reach the file a section at a time when Commit() runs, which only then logs
// them created: the script's section walker commits after every section, and the operations that
// read, merge or withdraw commit first, as does the release of the list. Every write replaces the file
// in one step, so a kill leaves the whole old list or the whole new one.
class CCleanUp : public CVnRefCount
{
public:
    CCleanUp() = default;

    // A null value withdraws the entry. 0, or a Win32 error (87 bad arguments, 123 an item that
    // would not read back as itself, 161 a program ("2,") not named by its full path).
    virtual DWORD AddEntry(const char* section, const char* item, const char* value);
    // Records the entry under its value's text, as AddEntry.
    DWORD Record(const char* section, const char* item, const VnCleanupEntry& entry)
    {
        return AddEntry(section, item, entry.Value().c_str());
    }
    // Withdraws every entry of one section; 0 also when the section or the file does not exist.
    virtual DWORD DeleteAllEntries(const char* section);
    // Merges the list's file into the machine-wide list, which becomes the list's file once it
    // holds every entry; 0 then (or when the list already is the machine-wide one, or nothing was
    // recorded). The private lists of runs that ended before they handed theirs over are merged
    // too. Never without the cleanup mutex: after its bound the entries stay in the list's file.
    virtual DWORD CopyCleanupToInstaller();
    // Marks the list's file as the one of a running process ("<file>.run", open until the list
    // is released): a list without a live mark is taken over by the next run. 0 or the error.
    virtual DWORD MarkRunning();
    // Deletes the machine-wide list; 0 also when there is none.
    virtual DWORD DeleteCleanupFromInstaller();

    // Writes the gathered entries into the list's file; 0, or the error that kept them in memory.
    DWORD Commit();

    // Makes sure that exactly one cleanup service runs the list's file after the next start: a
    // live one is kept (and given our executable when that is newer), orphans are deleted,
    // otherwise a new one is registered. 0, 8, or the Win32 error of the failing step.
    DWORD SetCleaupIfRequired();
    // The run of the cleanup service: takes the list's file over and carries out every entry, then
    // removes the service and, with deleteSelf, the running copy. 0; 5 when it stopped for lack of
    // administrator rights (the entries not handled stay for the next start); 8 out of memory;
    // another error when the list could not be had.
    DWORD CleanUp(BOOL deleteSelf);
    // Withdraws every entry for the item, in whatever section; 0 also when there is none.
    DWORD WithdrawItem(const char* item);
    // Withdraws every deletion entry, in whatever section, whose item is one of the installed files
    // or folders, a folder that holds one, or lies in an installed folder: carried out after the
    // restart it would take them away. Program entries stay. 0 also when there is none.
    DWORD WithdrawDeletionsOf(const std::vector<std::string>& installed);
    // Withdraws the deletion entries of the section whose items the engine's own accounts made or
    // wrote into at or after since: recorded by an earlier run (an uninstallation), carried out after
    // the restart they would take away what a later run, or a program it ran, wrote. What another
    // account may write does not count: it could set any times. Program entries stay. 0 also when
    // there is none.
    DWORD WithdrawDeletionsChangedSince(const char* section, const FILETIME& since);
    void SetMachine(VnCleanUpMachine machine) { m_machine = std::move(machine); }

    // Starts "program" arguments in the program's folder; with wait, waits (within the machine's
    // bound) and reads its exit code. 0, 206 for a command line too long to start, or the error of
    // CreateProcessA.
    DWORD _CreateProcessAndWait(const char* program, const char* arguments, BOOL wait, DWORD* exitCode,
                                BOOL hidden);
    // Removes the folder that holds path: 0, 87, or the error of RemoveDirectoryA.
    DWORD _DeleteParent(const char* path);
    void _DeleteFileIfExists();

    // With a path the list lives in that file, without one in the machine-wide list.
    BOOL _Init(const char* path);
    // Copies every entry of source into the same section of target, under the cleanup mutex; 0
    // once all of them are there. With keepTargetEntries the source is the older list: an item the
    // target's section holds already keeps the target's entry.
    DWORD _MergeIniFiles(const char* source, const char* target, bool keepTargetEntries = false);

    const std::string& WorkFile() const { return m_file; }
    // How long merges of this list wait for the cleanup mutex.
    void SetMutexWait(CleanUpMutexWait wait) { m_mutexWait = wait; }

protected:
    ~CCleanUp() override;

    // Common Files\Varnex\Installer\cleanup.ini: 0, 2 without the Common Files folder, 3 when a
    // part does not fit into MAX_PATH.
    DWORD _GetInstallerIniPath(std::string& path) const;

    // Services of the cleanup run that must start after these; none so far.
    std::vector<std::string> m_dependencies;
    VnCleanUpMachine m_machine;
    std::string m_file;
    CLogger m_log;

private:
    using SectionChanges = std::pair<std::string, std::vector<VnProfileText::Change>>;
    // (item, kind, section) of an entry: true when it is to be withdrawn.
    using EntryTest = std::function<bool(const std::string&, std::string_view, const std::string&)>;

    bool AssignWorkFile(const char* path);
    std::string UnusedRandomSection(const std::string& section) const;
    bool IsGathered(const std::string& section) const;
    DWORD WriteGathered();
    void LogCreated() const;
    DWORD MergeIntoInstallerList(const std::string& target);
    // The lists still to be carried out beside the machine-wide list, merged into it under the cleanup
    // mutex and deleted: those of runs that ended, and those cleanup services took over and did not
    // finish.
    void AdoptPendingLists(const std::string& target);
    void AdoptUnfinishedLists(const std::string& folder, const std::string& target);
    void AdoptTakenOverLists(const std::string& target);
    // Sections of a list with their lines, as the private-profile functions hand them back.
    using ListSections = std::vector<std::pair<std::string, std::string>>;
    DWORD MergeLocked(const char* target, const ListSections& sections, bool keepTargetEntries);
    std::vector<VnProfileText::Change> ChangesOf(const std::pair<std::string, std::string>& section,
                                                 const char* target) const;

    // The cleanup run, in cleanup/CleanUpRun.cpp.
    DWORD RunOwned(BOOL deleteSelf);
    DWORD RunList(const std::string& machineWide);
    std::vector<std::string> TakenOverLists() const;
    // The lists a cleanup service took over in the folder ("%05dcleanup.ini"), each with why it is
    // refused ("" when SYSTEM or Administrators alone wrote it).
    static std::vector<std::pair<std::string, std::string>> TakenOverListsIn(const std::string& folder);
    void TakeListOver();
    DWORD RunSections(const std::vector<std::pair<std::string, std::string>>& sections,
                      std::vector<std::string>& kept);
    DWORD RunSection(const std::string& section, std::string_view lines, std::vector<std::string>& kept);
    DWORD RunEntry(const std::string& item, std::string_view value, std::vector<std::string>& kept);
    void CommitProgress(bool program);
    DWORD WithdrawEntries(const EntryTest& withdrawn);
    DWORD DeleteItem(const std::string& item, bool isFolder);
    bool HandBackUnhandled(const std::string& startedFrom);
    void RemoveOwnService(BOOL deleteSelf);
    std::string ModulePath() const;
    bool IsAdministrator() const;

    // Nested scripts add entries from threads of their own.
    mutable std::recursive_mutex m_lock;
    std::vector<SectionChanges> m_gathered;
    // The machine-wide list is shared with other processes: written only under the cleanup mutex.
    bool m_shared = false;
    CHandle m_runMark;
    unsigned m_handledSinceCommit = 0;
    ULONGLONG m_lastCommit = 0;
    CleanUpMutexWait m_mutexWait;
};

// The list of a factory preparation: records nothing and reports success.
class CCleanUpNULL : public CCleanUp
{
public:
    DWORD AddEntry(const char*, const char*, const char*) override { return ERROR_SUCCESS; }
    DWORD DeleteAllEntries(const char*) override { return ERROR_SUCCESS; }
    DWORD CopyCleanupToInstaller() override { return ERROR_SUCCESS; }
    DWORD MarkRunning() override { return ERROR_SUCCESS; }
    DWORD DeleteCleanupFromInstaller() override { return ERROR_SUCCESS; }

protected:
    ~CCleanUpNULL() override = default;
};

// A new list with one reference in *list; FALSE (and *list null) when it cannot be set up.
BOOL CreateCleanUp(const char* path, CCleanUp** list);
