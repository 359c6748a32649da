/*
 * Extracts the members of a held cabinet file into a destination folder. m_reader does the reading
 * and receives the extractor itself, whose OpenMember and CloseMember create and finish each
 * member's file. Initialize must run first, on the thread that built the object, and registers the
 * object in a thread-local slot. Extract is refused unless this object holds that slot. Destroy,
 * also run by the destructor, closes the reader and frees the slot. Each failure leaves an FDI
 * error code in m_error, which GetErrorText turns into text.
 */
#include "inf/ops/CabExtractor.h"

#include "inf/ops/CabMemberName.h"
#include "platform/DirectoryTree.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"

#include <fcntl.h>

#include <array>

namespace {

// Only one extractor per thread can be active; Initialize refuses a second while this slot is
// taken.
thread_local CabExtractor* t_activeExtractor = nullptr;

// Read-only, hidden, system and archive; the other bits of a member's attributes are the cabinet's own.
constexpr USHORT kKeptAttributes = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;

// The C runtime's open flags as CreateFileW understands them. Win32 handles rather than runtime
// descriptors: a descriptor can be 0 in a process without a console, which FDI reads as "skip".
INT_PTR OpenWide(const std::wstring& path, int oflag)
{
    // Read-write takes precedence over write-only, and a call with neither flag opens the file for
    // reading.
    DWORD access = (oflag & _O_RDWR)     ? GENERIC_READ | GENERIC_WRITE
                   : (oflag & _O_WRONLY) ? GENERIC_WRITE
                                         : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // Example: _O_CREAT | _O_TRUNC, as OpenMember passes, maps to CREATE_ALWAYS and replaces any
    // existing file.
    if ((oflag & _O_CREAT) && (oflag & _O_EXCL))
        disposition = CREATE_NEW;
    else if ((oflag & _O_CREAT) && (oflag & _O_TRUNC))
        disposition = CREATE_ALWAYS;
    else if (oflag & _O_CREAT)
        disposition = OPEN_ALWAYS;
    else if (oflag & _O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    DWORD hints = (oflag & _O_SEQUENTIAL) ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL | hints, nullptr);
    // -1 is the failure value, as it is for a C runtime open.
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<INT_PTR>(file);
}

// Creation and last-write time from the member's DOS date and time.
void StampTimes(const std::wstring& file, const FDINOTIFICATION& info)
{
    FILETIME stamp = {};
    if (!DosDateTimeToFileTime(info.date, info.time, &stamp))
        return;
    FILETIME utc = stamp;
    // DOS times are local unless the member carries the UTC flag, so only local times are
    // converted.
    if (!(info.attribs & VnCab::kAttributeTimeIsUtc) && !LocalFileTimeToFileTime(&stamp, &utc))
        return;
    CHandle handle(CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle)
        SetFileTime(handle.Get(), &utc, nullptr, &utc);
}

} // namespace

const char* CabErrorText(int error)
{
    static constexpr std::array<const char*, 12> kTexts = {
        "No error",
        "Cabinet not found",
        "Not a cabinet",
        "Unknown cabinet version",
        "Corrupt cabinet",
        "Memory allocation failed",
        "Unknown compression type",
        "Failure decompressing data",
        "Failure writing to target file",
        "Cabinets in set have different RESERVE sizes",
        "Cabinet returned on fdintNEXT_CABINET is incorrect",
        "Application aborted",
    };
    // Codes outside 0 to 11 give a generic text instead of indexing past the table.
    return error >= 0 && static_cast<size_t>(error) < kTexts.size() ? kTexts[static_cast<size_t>(error)]
                                                                    : "Unknown error";
}

// m_threadId records the thread that built the object.
CabExtractor::CabExtractor() : m_threadId(GetCurrentThreadId()) {}

CabExtractor::~CabExtractor()
{
    Destroy();
}

BOOL CabExtractor::Fail()
{
    // Failures of this object's own checks are reported as FDI's user-abort code.
    m_error = FDIERROR_USER_ABORT;
    return FALSE;
}

BOOL CabExtractor::Initialize()
{
    if (!OnOwningThread() || t_activeExtractor)
        return Fail();
    if (!m_reader.Open()) {
        m_error = m_reader.Error();
        return FALSE;
    }
    m_error = FDIERROR_NONE;
    // Registered only after the reader opened, so a failed Initialize leaves the slot free.
    t_activeExtractor = this;
    return TRUE;
}

BOOL CabExtractor::Extract(const CHeldFile& cabinet, const char* destination)
{
    if (!OnOwningThread() || t_activeExtractor != this || !cabinet.IsHeld() || !destination || !*destination)
        return Fail();
    m_destination = VnToWide(destination, CP_ACP);
    // A destination that does not convert gives an empty string and is refused.
    if (m_destination.empty())
        return Fail();
    // The trailing backslash lets TargetPath form member folders by plain concatenation.
    if (m_destination.back() != L'\\')
        m_destination += L'\\';
    if (!m_reader.Read(cabinet.Handle(), cabinet.Path(), *this)) {
        m_error = m_reader.Error();
        return FALSE;
    }
    m_error = FDIERROR_NONE;
    return TRUE;
}

const char* CabExtractor::GetErrorText() const
{
    return CabErrorText(m_error);
}

void CabExtractor::Destroy()
{
    m_reader.Close();
    // Cleared only when this object holds the slot, so destroying an unregistered extractor leaves
    // another registration in place.
    if (t_activeExtractor == this)
        t_activeExtractor = nullptr;
}

// folder and file of a member below the destination; false for a name that cannot be decoded or
// that would leave the destination.
bool CabExtractor::TargetPath(const FDINOTIFICATION& info, std::wstring& folder, std::wstring& file) const
{
    if (!info.psz1 || !VnCab::IsSafeMemberName(info.psz1))
        return false;
    bool utf8 = (info.attribs & VnCab::kAttributeNameIsUtf8) != 0;
    // Names flagged UTF-8 are decoded strictly, so invalid bytes give an empty name, which is
    // refused; other names use m_codePage.
    std::wstring name =
        utf8 ? VnToWide(info.psz1, CP_UTF8, MB_ERR_INVALID_CHARS) : VnToWide(info.psz1, m_codePage);
    if (name.empty())
        return false;
    for (wchar_t& c : name)
        if (c == L'/')
            c = L'\\';
    size_t slash = name.find_last_of(L'\\');
    folder = slash == std::wstring::npos ? m_destination.substr(0, m_destination.size() - 1)
                                         : m_destination + name.substr(0, slash);
    file = VnPath::Join(folder, slash == std::wstring::npos ? name : name.substr(slash + 1));
    return true;
}

INT_PTR CabExtractor::OpenMember(const FDINOTIFICATION& info)
{
    std::wstring folder;
    std::wstring file;
    DWORD error = 0;
    if (!TargetPath(info, folder, file))
        return -1;
    if (!CreateDirectoryTree(folder.c_str(), &error) && error != ERROR_ALREADY_EXISTS)
        return -1;
    // Clears a read-only or other attribute left on an earlier copy, so the truncating open that
    // follows can succeed.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    return OpenWide(file, _O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY | _O_SEQUENTIAL);
}

bool CabExtractor::CloseMember(const FDINOTIFICATION& info, bool)
{
    std::wstring folder;
    std::wstring file;
    if (!TargetPath(info, folder, file))
        return false;
    StampTimes(file, info);
    USHORT kept = info.attribs & kKeptAttributes;
    // Example: a member marked read-only plus a cabinet-only bit keeps read-only alone; with none
    // of the four kept bits it gets FILE_ATTRIBUTE_NORMAL, the value that stands for no
    // attributes.
    SetFileAttributesW(file.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
    return true;
}
