#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <setupapi.h>

// Every SetupAPI and advpack call of the engine goes through this object: the libraries come from
// the system folder only, and a missing function gives the call's failure value instead of a crash.
// The calls are virtual so that tests can replace what the platform answers.
class CVnSetupAPI
{
public:
    using ExtractFilesFn = HRESULT(WINAPI*)(LPCSTR, LPCSTR, DWORD, LPCSTR, LPVOID, DWORD);
    using OpenInfFileFn = HINF(WINAPI*)(PCSTR, PCSTR, DWORD, PUINT);
    using CloseInfFileFn = VOID(WINAPI*)(HINF);
    using SetDirectoryIdFn = BOOL(WINAPI*)(HINF, DWORD, PCSTR);
    using InstallFromInfSectionFn = BOOL(WINAPI*)(HWND, HINF, PCSTR, UINT, HKEY, PCSTR, UINT,
                                                  PSP_FILE_CALLBACK_A, PVOID, HDEVINFO, PSP_DEVINFO_DATA);
    using GetLineCountFn = LONG(WINAPI*)(HINF, PCSTR);
    using GetLineByIndexFn = BOOL(WINAPI*)(HINF, PCSTR, DWORD, PINFCONTEXT);
    using GetFieldCountFn = DWORD(WINAPI*)(PINFCONTEXT);
    using FindFirstLineFn = BOOL(WINAPI*)(HINF, PCSTR, PCSTR, PINFCONTEXT);
    using FindNextLineFn = BOOL(WINAPI*)(PINFCONTEXT, PINFCONTEXT);
    using GetStringFieldFn = BOOL(WINAPI*)(PINFCONTEXT, DWORD, PSTR, DWORD, PDWORD);
    using GetIntFieldFn = BOOL(WINAPI*)(PINFCONTEXT, DWORD, PINT);
    using InitDefaultQueueCallbackExFn = PVOID(WINAPI*)(HWND, HWND, UINT, DWORD, PVOID);
    using TermDefaultQueueCallbackFn = VOID(WINAPI*)(PVOID);
    using DefaultQueueCallbackFn = UINT(WINAPI*)(PVOID, UINT, UINT_PTR, UINT_PTR);

    // The library names are file names in the system folder.
    explicit CVnSetupAPI(const wchar_t* setupApiDll = L"setupapi.dll",
                         const wchar_t* advpackDll = L"advpack.dll");
    virtual ~CVnSetupAPI() = default;
    CVnSetupAPI(const CVnSetupAPI&) = delete;
    CVnSetupAPI& operator=(const CVnSetupAPI&) = delete;

    // Loads and resolves once; succeeds even when a library or function is missing.
    BOOL Init();
    bool IsLoaded() const { return m_loaded; }

    // A missing function sets ERROR_PROC_NOT_FOUND, so that no caller reports its failure as success.
    virtual HRESULT ExtractFiles(LPCSTR cabinet, LPCSTR folder, DWORD flags, LPCSTR files);
    virtual HINF OpenInfFile(PCSTR path, PCSTR infClass, DWORD style, PUINT errorLine);
    virtual void CloseInfFile(HINF inf);
    virtual BOOL SetDirectoryId(HINF inf, DWORD id, PCSTR folder);
    virtual BOOL InstallFromInfSection(HWND owner, HINF inf, PCSTR section, UINT flags, HKEY root,
                                       PCSTR sourceRoot, UINT copyFlags, PSP_FILE_CALLBACK_A callback,
                                       PVOID context);
    virtual LONG GetLineCount(HINF inf, PCSTR section);
    virtual BOOL GetLineByIndex(HINF inf, PCSTR section, DWORD index, PINFCONTEXT line);
    virtual DWORD GetFieldCount(PINFCONTEXT line);
    virtual BOOL FindFirstLine(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT line);
    virtual BOOL FindNextLine(PINFCONTEXT line, PINFCONTEXT next);
    virtual BOOL GetStringField(PINFCONTEXT line, DWORD index, PSTR buffer, DWORD size, PDWORD required);
    virtual BOOL GetIntField(PINFCONTEXT line, DWORD index, PINT value);
    virtual PVOID InitDefaultQueueCallbackEx(HWND owner, HWND alternate, UINT message);
    virtual void TermDefaultQueueCallback(PVOID context);
    virtual UINT DefaultQueueCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);

private:
    template <class Fn> bool Usable(Fn fn) const;

    const wchar_t* m_setupApiName;
    const wchar_t* m_advpackName;
    bool m_loaded = false;
    CModule m_setupApi;
    CModule m_advpack;
    ExtractFilesFn m_extractFiles = nullptr;
    OpenInfFileFn m_openInfFile = nullptr;
    CloseInfFileFn m_closeInfFile = nullptr;
    SetDirectoryIdFn m_setDirectoryId = nullptr;
    InstallFromInfSectionFn m_installFromInfSection = nullptr;
    GetLineCountFn m_getLineCount = nullptr;
    GetLineByIndexFn m_getLineByIndex = nullptr;
    GetFieldCountFn m_getFieldCount = nullptr;
    FindFirstLineFn m_findFirstLine = nullptr;
    FindNextLineFn m_findNextLine = nullptr;
    GetStringFieldFn m_getStringField = nullptr;
    GetIntFieldFn m_getIntField = nullptr;
    InitDefaultQueueCallbackExFn m_initDefaultQueueCallbackEx = nullptr;
    TermDefaultQueueCallbackFn m_termDefaultQueueCallback = nullptr;
    DefaultQueueCallbackFn m_defaultQueueCallback = nullptr;
};
