#pragma once
#include "platform/ChangedSince.h"
#include "platform/FilePrimitives.h"
#include "platform/FolderSecurity.h"
#include "platform/VnWin32API.h"

#include <windows.h>

#include <string>

// What the cleanup run and the setting up of its service use of the machine. The defaults are the
// machine's own; tests play a service manager, a token without Administrators, deletions that are
// refused, or other folders.
struct VnCleanUpMachine
{
    const CVnWin32API* win32 = &CVnWin32API::System();
    BOOL (*deleteTree)(const char* folder, BOOL recursive) = DeleteDirectoryTree;
    BOOL (*deleteFiles)(const char* pattern, BOOL recursive) = DeleteMatchingFiles;
    // Makes the service's folder with the access list it is given.
    VnCreateFolderFn createFolder = ::CreateDirectoryA;
    // The running executable; empty: the process's own.
    std::string modulePath;
    // The ProgramData folder; empty: the machine's.
    std::string programData;
    // HKLM key whose value named like the service goes with it.
    std::string runKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // How long a program of the list is waited for: the run holds the cleanup mutex meanwhile, so a
    // program that never ends must not hold every later engine run.
    DWORD programWaitMs = 5 * 60 * 1000;
};
