#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The folder variables of the machine. An elevated process inherits the environment of the user who
// started it, which that user's unelevated programs set (HKCU\Environment): a "ProgramFiles" of the
// user's choosing would carry the product, and the services it runs as SYSTEM, into the user's folder.
// So each is formed from what the system itself says, never from the inherited block.

// What the system says, read without the environment. Registry texts are as stored (not expanded).
struct VnMachineFolderSource
{
    std::wstring systemRoot;         // GetSystemWindowsDirectoryW
    bool is64BitWindows = false;     // this 32-bit process runs under WoW64
    bool runAsSystem = false;        // the process's account is LocalSystem
    std::wstring programFiles;       // "ProgramFilesDir", 32-bit view: what a 32-bit process sees
    std::wstring commonFiles;        // "CommonFilesDir", 32-bit view
    std::wstring nativeProgramFiles; // "ProgramFilesDir", 64-bit view
    std::wstring nativeCommonFiles;  // "CommonFilesDir", 64-bit view
    std::wstring programFilesX86;    // "ProgramFilesDir (x86)", 64-bit view
    std::wstring commonFilesX86;     // "CommonFilesDir (x86)", 64-bit view
    std::wstring programData;        // ProfileList "ProgramData" (none before Vista)
    std::wstring profilesDirectory;  // ProfileList "ProfilesDirectory"
    std::wstring allUsersProfile;    // ProfileList "AllUsersProfile", the folder's name before Vista
};

// One variable; an empty value means the machine has none, and an inherited one is removed.
struct VnMachineVariable
{
    std::wstring name;
    std::wstring value;
};

// The variables a process of this machine is given: ProgramFiles, CommonProgramFiles and their x86
// and W6432 variants, ProgramData, ALLUSERSPROFILE, SystemRoot, windir, SystemDrive, and for a run as
// SYSTEM TEMP and TMP (the system's temporary folder). A stored text may name SystemDrive, SystemRoot
// and windir only, which are expanded from systemRoot. 0, or ERROR_BAD_ENVIRONMENT with failed naming
// the first variable that cannot be formed as a full path.
DWORD VnMachineFolderVariables(const VnMachineFolderSource& source, std::vector<VnMachineVariable>& variables,
                               std::wstring& failed);

// Reads the source from the system (registry views, the system's Windows folder, the process token).
VnMachineFolderSource VnReadMachineFolderSource();

// Sets the process's own environment from the machine, so the engine and every program it starts see
// the machine's folders. 0, or the error with failed naming the variable.
DWORD VnUseMachineFolderVariables(std::wstring& failed);

// An entry of PATH that a process the engine starts is not given, and why.
struct VnDroppedPathEntry
{
    std::wstring entry;
    std::string why;
};

// PATH as programs the engine starts search it for a library their own folder and the system's lack:
// the entries, in order, that name an existing folder by its full path that nobody but administrators
// may add to (VnJudgeSearchedFolder). Every other entry is dropped: one others may write, where they
// could plant a library an elevated program or the SYSTEM service loads; one that is missing, which they
// could make; a relative or empty one, which names the current folder.
std::wstring VnAdminOnlyPath(const std::wstring& path, std::vector<VnDroppedPathEntry>& dropped);

// Sets the process's own PATH to VnAdminOnlyPath of it, so every program the engine starts inherits
// that. 0 or the error.
DWORD VnUseAdminOnlyPath(std::vector<VnDroppedPathEntry>& dropped);
