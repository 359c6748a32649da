#pragma once
#include <windows.h>

// The command handlers of a script object, in slot order. A command handler takes the section the
// main-section line names and the install type flags, and returns a Win32 error code.
class IInfFile
{
public:
    virtual BOOL SetDirectoryId(DWORD id, const char* folder) = 0;
    virtual DWORD _ExtractCABS(const char* section, DWORD installType) = 0;
    virtual DWORD _RunInfSetup(const char* section, DWORD installType) = 0;
    virtual DWORD _VerCopy(const char* section, DWORD installType) = 0;
    virtual DWORD _CreateService(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessDLL(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessEXE(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessDelFolders(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessInfs(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessInfsUpdated(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessUserConfiguration(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessPermissions(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessRegObfuscate(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessRegLink(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessDelRegLink(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessDelReg64(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessUpdateEnvVars(const char* section, DWORD installType) = 0;
    virtual DWORD _ProcessUpdateDirIds(const char* section, DWORD installType) = 0;

    // Hooks of the file-queue callback for objects that count their copies.
    virtual bool _ChecksCopies() = 0;
    virtual void _OnQueueStart() = 0;
    virtual void _OnQueueEnd() = 0;
    virtual void _OnSubQueueStart(bool isCopy, DWORD fileCount) = 0;
    virtual void _OnSubQueueEnd() = 0;
    virtual void _OnFileOpDelayed(bool isCopy) = 0;
    virtual void _OnCopyStart() = 0;
    virtual UINT _OnNeedMedia(const char* sourcePath) = 0;

protected:
    ~IInfFile() = default;
};
