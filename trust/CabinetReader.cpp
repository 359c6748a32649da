/*
 * Walks the members of a cabinet through FDI, loaded at run time from the system's cabinet.dll.
 * Open loads the three functions and creates the context; Read then runs FDICopy, which calls the
 * file callbacks below and CabNotify, and CabNotify hands each member to an IVnCabinetMembers. The
 * callbacks learn which cabinet may be opened, and the member size limit, from a Walk that Read
 * publishes in a thread-local slot for the length of the copy. Read fails unless Open succeeded
 * first; Close, which the destructor also calls, destroys the context.
 */
#include "trust/CabinetReader.h"

#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"
#include "platform/TextConvert.h"
#include "trust/HeldFile.h"

#include <fcntl.h>

#include <cstdlib>
#include <utility>

namespace {

// The cabinet being walked on this thread: FDI's open and write callbacks have no context of their own.
struct Walk
{
    // The folder and the file name joined, which is the one name CabOpen accepts, because FDI
    // opens the folder and name it was given in joined form.
    std::string name;
    HANDLE cabinet;
    // 0 means no limit.
    ULONGLONG memberLimit;
    IVnCabinetMembers& members;
};
// Read sets this and restores it around each FDICopy, so it is null whenever no walk is running on
// this thread.
thread_local const Walk* t_walk = nullptr;

HANDLE AsHandle(INT_PTR file)
{
    return reinterpret_cast<HANDLE>(file);
}

FNALLOC(CabAlloc)
{
    return std::malloc(cb);
}

FNFREE(CabFree)
{
    std::free(pv);
}

// FDI opens the cabinet by the name Read gave it; its bytes come from the held file. Another name (the
// next cabinet of a set) is refused.
FNOPEN(CabOpen)
{
    (void)pmode;
    // A write open or any other name, such as the next cabinet of a set, gets -1, which FDI treats
    // as a failed open.
    if (!t_walk || !pszFile || (oflag & (_O_WRONLY | _O_RDWR)) || t_walk->name != pszFile)
        return -1;
    // A new handle on the same file object, so FDI's reads and seeks never move the position of
    // the caller's handle.
    CHandle file = ReopenHeldFile(t_walk->cabinet);
    return file ? reinterpret_cast<INT_PTR>(file.Detach()) : -1;
}

FNREAD(CabRead)
{
    DWORD read = 0;
    // -1, cast to UINT, is FDI's sign of a failed read.
    return ReadFile(AsHandle(hf), pv, cb, &read, nullptr) ? read : static_cast<UINT>(-1);
}

FNWRITE(CabWrite)
{
    LARGE_INTEGER size = {};
    // The current size of the member file plus this chunk is checked against the limit. For
    // example, with a limit of 1000, a size of 900 and a cb of 200, 1100 > 1000, so the write
    // fails and FDI stops.
    if (t_walk && t_walk->memberLimit &&
        (!GetFileSizeEx(AsHandle(hf), &size) ||
         static_cast<ULONGLONG>(size.QuadPart) + cb > t_walk->memberLimit))
        return static_cast<UINT>(-1);
    DWORD written = 0;
    return WriteFile(AsHandle(hf), pv, cb, &written, nullptr) ? written : static_cast<UINT>(-1);
}

FNCLOSE(CabClose)
{
    // 0 or -1 is no open handle, such as a member that was passed over, so this reports success
    // without closing anything.
    if (hf <= 0)
        return 0;
    return CloseHandle(AsHandle(hf)) ? 0 : -1;
}

FNSEEK(CabSeek)
{
    DWORD method = seektype == SEEK_SET ? FILE_BEGIN : seektype == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance = {};
    distance.QuadPart = dist;
    LARGE_INTEGER position = {};
    if (!SetFilePointerEx(AsHandle(hf), distance, &position, method))
        return -1;
    return static_cast<LONG>(position.QuadPart);
}

FNFDINOTIFY(CabNotify)
{
    // pv is the Walk that Read passed as FDICopy's last argument.
    IVnCabinetMembers& members = static_cast<const Walk*>(pfdin->pv)->members;
    switch (fdint) {
    case fdintCOPY_FILE:
        return members.OpenMember(*pfdin);
    case fdintCLOSE_FILE_INFO:
        // The reader closes the member's handle first and tells the handler whether that worked,
        // so a handler never closes it itself.
        return members.CloseMember(*pfdin, CabClose(pfdin->hf) == 0) ? TRUE : -1;
    // Returning -1 aborts the copy, so a member continued from or into another cabinet ends the
    // walk.
    case fdintPARTIAL_FILE:
    case fdintNEXT_CABINET:
        return -1;
    default:
        return 0;
    }
}

} // namespace

// Marks the reader's own failures as FDIERROR_USER_ABORT with fError set, so Error() never reports
// 0 for them.
bool CVnCabinetReader::Fail()
{
    m_error.erfOper = FDIERROR_USER_ABORT;
    m_error.fError = TRUE;
    return false;
}

bool CVnCabinetReader::Open(ULONGLONG memberLimit)
{
    // Opening again first destroys any earlier context; the loaded DLL handle is replaced by the
    // new one.
    Close();
    m_error = {};
    m_memberLimit = memberLimit;
    m_cabinetDll.Reset(LoadSystemDll(L"cabinet.dll", 0));
    const auto fdiCreate = GetProc<FDICreateFn>(m_cabinetDll.Get(), "FDICreate");
    m_fdiCopy = GetProc<FDICopyFn>(m_cabinetDll.Get(), "FDICopy");
    m_fdiDestroy = GetProc<FDIDestroyFn>(m_cabinetDll.Get(), "FDIDestroy");
    if (!fdiCreate || !m_fdiCopy || !m_fdiDestroy)
        return Fail();
    m_context =
        fdiCreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpuUNKNOWN, &m_error);
    // A failure must never read as error number 0, "No error".
    return m_context || (m_error.erfOper != FDIERROR_NONE ? false : Fail());
}

bool CVnCabinetReader::Read(HANDLE cabinet, const std::wstring& path, IVnCabinetMembers& members)
{
    m_error = {};
    // Splits at the last slash or backslash and converts both parts to UTF-8. For example,
    // L"C:\\d\\a.cab" gives the folder "C:\\d\\" and the name "a.cab"; a bare name gives an empty
    // folder.
    const size_t slash = path.find_last_of(L"\\/");
    std::string folder =
        VnFromWide(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1), CP_UTF8);
    std::string name = VnFromWide(slash == std::wstring::npos ? path : path.substr(slash + 1), CP_UTF8);
    // With no Open, no usable handle or an empty name, Read fails as a user abort before FDI is
    // called.
    if (!m_context || !cabinet || cabinet == INVALID_HANDLE_VALUE || name.empty())
        return Fail();
    const Walk walk{folder + name, cabinet, m_memberLimit, members};
    // A read nested in a member's handler leaves this walk's slot as it found it.
    const Walk* outer = std::exchange(t_walk, &walk);
    const BOOL copied =
        m_fdiCopy(m_context, name.data(), folder.data(), 0, CabNotify, nullptr, const_cast<Walk*>(&walk));
    // Restored before the result is examined, whether the copy succeeded or not.
    t_walk = outer;
    // The same rule as in Open: a failure that FDI left at FDIERROR_NONE is turned into
    // FDIERROR_USER_ABORT.
    return copied || (m_error.erfOper != FDIERROR_NONE ? false : Fail());
}

void CVnCabinetReader::Close()
{
    // Open may have failed before m_fdiDestroy was found, so both are checked; the context is
    // cleared either way.
    if (m_context && m_fdiDestroy)
        m_fdiDestroy(m_context);
    m_context = nullptr;
}
