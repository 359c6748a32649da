#pragma once
#include "app/MessageWindow.h"
#include "platform/VnWin32API.h"
#include "log/Logger.h"

#include <windows.h>

#include <string>

class CVnInstModule;

// The steps of the process entry that stand on their own.

// GetModuleFileNameA into 520 bytes, then the long form; 0, or the Win32 error when the name can't be
// read whole (ERROR_INSUFFICIENT_BUFFER for one that does not fit).
DWORD ReadModulePath(std::string& path, const CVnWin32API& api);
// Starts the message-window thread unless the run asks for none or runs in session 0.
void StartMessageWindow(const CVnInstModule& module, const CLogger& log, const CVnWin32API& api,
                        bool vistaOrLater, CMessageWindowThread& thread);
// Restarts the machine after the module's delay; 0, or the error of a restart that could not be started.
DWORD RestartMachine(const CVnInstModule& module, const CLogger& log, const CVnWin32API& api);
// Removes the factory preparation's temporary folder.
void RemoveFactoryTempFolder(const CVnInstModule& module, const CLogger& log);
