#pragma once
#include "log/Logger.h"
#include "platform/VnRefCount.h"

#include <string>
#include <vector>

// The cleanup list: an INI file, written through the private-profile functions, of the files and
// folders to delete and the programs to run once the engine has exited. Sections are application
// ids; every line is item=kind ("0" delete, "1" delete and then the empty parent, "2,args" run).
class CCleanUp : public CVnRefCount
{
public:
    CCleanUp() = default;

    // A null value deletes the entry. 0 or a Win32 error.
    virtual DWORD AddEntry(const char* section, const char* item, const char* value);
    // Withdraws every entry of one section; 0 also when the section does not exist.
    virtual DWORD DeleteAllEntries(const char* section);
    // Moves or merges the list's file into the machine-wide list, which becomes the list's file
    // once it holds every entry; 0 then (or when the list already is the machine-wide one).
    virtual DWORD CopyCleanupToInstaller();
    // Deletes the machine-wide list; 0 also when there is none.
    virtual DWORD DeleteCleanupFromInstaller();

    // With a path the list lives in that file, without one in the machine-wide list.
    BOOL _Init(const char* path);
    // Copies every entry of source into the same section of target; 0 once all of them are there.
    DWORD _MergeIniFiles(const char* source, const char* target);

    const std::string& WorkFile() const { return m_file; }

protected:
    ~CCleanUp() override = default;

    // Common Files\Varnex\Installer\cleanup.ini: 0, 2 without the Common Files folder, 3 when a
    // part does not fit into MAX_PATH.
    DWORD _GetInstallerIniPath(std::string& path) const;

    // Services of the cleanup run that must start after these; none so far.
    std::vector<std::string> m_dependencies;
    std::string m_file;
    CLogger m_log;

private:
    bool AssignWorkFile(const char* path);
    std::string UnusedRandomSection(const std::string& section) const;
    DWORD MergeSection(const char* section, const char* source, const char* target);
    DWORD MoveIntoInstallerList(const std::string& target);
    DWORD MergeIntoInstallerList(const std::string& target);
};

// The list of a factory preparation: records nothing and reports success.
class CCleanUpNULL : public CCleanUp
{
public:
    DWORD AddEntry(const char*, const char*, const char*) override { return ERROR_SUCCESS; }
    DWORD DeleteAllEntries(const char*) override { return ERROR_SUCCESS; }
    DWORD CopyCleanupToInstaller() override { return ERROR_SUCCESS; }
    DWORD DeleteCleanupFromInstaller() override { return ERROR_SUCCESS; }

protected:
    ~CCleanUpNULL() override = default;
};

// A new list with one reference in *list; FALSE (and *list null) when it cannot be set up.
BOOL CreateCleanUp(const char* path, CCleanUp** list);
