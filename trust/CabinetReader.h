#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <fdi.h>

#include <string>

// What the walk of a cabinet does with its members.
class IVnCabinetMembers
{
public:
    // A member begins: the handle to write it into (the reader closes it), 0 to pass over it, -1 to
    // stop the walk.
    virtual INT_PTR OpenMember(const FDINOTIFICATION& member) = 0;
    // The member's handle was closed (closed: whether that succeeded); false stops the walk.
    virtual bool CloseMember(const FDINOTIFICATION& member, bool closed) = 0;

protected:
    ~IVnCabinetMembers() = default;
};

// The one way the engine reads a cabinet: through the FDI functions of the system's Cabinet.dll, from
// the handle that held the cabinet through its check (trust/HeldFile.h), never by opening its name
// again. A cabinet of a set (a member continued from or into another cabinet) stops the walk.
class CVnCabinetReader
{
public:
    CVnCabinetReader() = default;
    CVnCabinetReader(const CVnCabinetReader&) = delete;
    CVnCabinetReader& operator=(const CVnCabinetReader&) = delete;
    ~CVnCabinetReader() { Close(); }

    // Loads the FDI functions and makes the decompression context. A member that would grow past
    // memberLimit bytes (0: no limit) stops the walk instead of filling the disk.
    bool Open(ULONGLONG memberLimit = 0);
    // Walks the members of the cabinet that cabinet holds open; path is the name it was opened by.
    bool Read(HANDLE cabinet, const std::wstring& path, IVnCabinetMembers& members);
    // The FDI error number (FDIERROR_*) of the failed Open or Read; the reader's own failures, which FDI
    // does not number, are FDIERROR_USER_ABORT.
    int Error() const { return m_error.erfOper; }
    void Close();

private:
    using FDICreateFn = HFDI(DIAMONDAPI*)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK,
                                          int, PERF);
    using FDICopyFn = BOOL(DIAMONDAPI*)(HFDI, char*, char*, int, PFNFDINOTIFY, PFNFDIDECRYPT, void*);
    using FDIDestroyFn = BOOL(DIAMONDAPI*)(HFDI);

    bool Fail();

    CModule m_cabinetDll;
    FDICopyFn m_fdiCopy = nullptr;
    FDIDestroyFn m_fdiDestroy = nullptr;
    HFDI m_context = nullptr;
    ERF m_error = {};
    ULONGLONG m_memberLimit = 0;
};
