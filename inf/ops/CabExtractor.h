#pragma once
#include "trust/CabinetReader.h"
#include "trust/HeldFile.h"

#include <windows.h>

#include <fdi.h>

#include <string>

// Unpacks one cabinet (trust/CabinetReader.h) into a folder. One object per extraction, used on the
// thread that made it; one thread has at most one initialised extractor at a time. Member names that
// would leave the destination folder abort the extraction, and so do cabinets that continue in another
// cabinet file.
class CabExtractor : private IVnCabinetMembers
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
    int GetErrorNumber() const { return m_error; }
    const char* GetErrorText() const;
    void Destroy();

private:
    INT_PTR OpenMember(const FDINOTIFICATION& info) override;
    bool CloseMember(const FDINOTIFICATION& info, bool closed) override;
    BOOL Fail();
    bool OnOwningThread() const { return GetCurrentThreadId() == m_threadId; }
    bool TargetPath(const FDINOTIFICATION& info, std::wstring& folder, std::wstring& file) const;

    DWORD m_threadId;
    CVnCabinetReader m_reader;
    int m_error = FDIERROR_NONE;
    UINT m_codePage = 1252;
    std::wstring m_destination;
};

// The log text of an FDI error number.
const char* CabErrorText(int error);
