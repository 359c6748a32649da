#pragma once
#include "platform/Handles.h"
#include "trust/HeldFile.h"

#include <windows.h>

#include <fdi.h>

#include <string>

// Unpacks one cabinet through the FDI functions of the system's Cabinet.dll. One object per
// extraction, used on the thread that made it; the FDI callbacks find the thread's active extractor
// through a thread-local slot, so one thread has at most one initialised extractor at a time.
// Member names that would leave the destination folder abort the extraction, and so do cabinets
// that continue in another cabinet file. The cabinet is read through the caller's held handle, never
// opened again by its name.
class CabExtractor
{
public:
    CabExtractor();
    ~CabExtractor();
    CabExtractor(const CabExtractor&) = delete;
    CabExtractor& operator=(const CabExtractor&) = delete;

    BOOL Initialize();
    // The cabinet stays held until this returns; destination is an ANSI path of a folder that exists
    // or can be made.
    BOOL Extract(const CHeldFile& cabinet, const char* destination);
    // The FDI error number (FDIERROR_*); failures of the extractor's own are FDIERROR_USER_ABORT.
    int GetErrorNumber() const { return m_error.erfOper; }
    const char* GetErrorText() const;
    void Destroy();

private:
    using FDICreateFn = HFDI(DIAMONDAPI*)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK,
                                          int, PERF);
    using FDICopyFn = BOOL(DIAMONDAPI*)(HFDI, char*, char*, int, PFNFDINOTIFY, PFNFDIDECRYPT, void*);
    using FDIIsCabinetFn = BOOL(DIAMONDAPI*)(HFDI, INT_PTR, PFDICABINETINFO);
    using FDIDestroyFn = BOOL(DIAMONDAPI*)(HFDI);

    static INT_PTR DIAMONDAPI Notify(FDINOTIFICATIONTYPE type, PFDINOTIFICATION info);
    static INT_PTR DIAMONDAPI OpenCabinet(char* path, int oflag, int pmode);
    BOOL Fail();
    bool OnOwningThread() const { return GetCurrentThreadId() == m_threadId; }
    bool ResolveFunctions();
    bool TargetPath(const FDINOTIFICATION& info, std::wstring& folder, std::wstring& file) const;
    INT_PTR OpenTarget(const FDINOTIFICATION& info);
    INT_PTR CloseTarget(const FDINOTIFICATION& info);

    DWORD m_threadId;
    HFDI m_context = nullptr;
    ERF m_error = {};
    UINT m_codePage = 1252;
    std::wstring m_destination;
    // The name FDI opens the cabinet by (UTF-8), and the handle its bytes come from.
    std::string m_cabinetName;
    HANDLE m_cabinet = nullptr;
    CModule m_cabinetDll;
    FDICreateFn m_fdiCreate = nullptr;
    FDICopyFn m_fdiCopy = nullptr;
    FDIIsCabinetFn m_fdiIsCabinet = nullptr;
    FDIDestroyFn m_fdiDestroy = nullptr;
};

// The log text of an FDI error number.
const char* CabErrorText(int error);
