#include "trust/HeldFile.h"

#include "platform/LastError.h"
#include "platform/ProcAddress.h"

namespace {

using ReOpenFileFn = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);

// A duplicate shares the original's read position: it starts at the beginning and must not be read
// while the original is.
CHandle DuplicateAtStart(HANDLE file)
{
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return CHandle();
    CHandle owned(duplicate);
    LARGE_INTEGER start = {};
    return SetFilePointerEx(owned.Get(), start, nullptr, FILE_BEGIN) ? std::move(owned) : CHandle();
}

} // namespace

DWORD CHeldFile::Open(const std::wstring& path, Use use)
{
    Release();
    m_path = path;
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_READ, ShareModeFor(use), nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_file ? ERROR_SUCCESS : VnLastErrorOr(ERROR_FILE_NOT_FOUND);
}

void CHeldFile::Release()
{
    m_file.Reset();
}

// ReOpenFile (Vista on) opens the file object's file again, never a name.
CHandle ReopenHeldFile(HANDLE file)
{
    if (!file || file == INVALID_HANDLE_VALUE)
        return CHandle();
    static const auto reopen = GetProc<ReOpenFileFn>(GetModuleHandleW(L"kernel32.dll"), "ReOpenFile");
    if (!reopen)
        return DuplicateAtStart(file);
    HANDLE again = reopen(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    return CHandle(again == INVALID_HANDLE_VALUE ? nullptr : again);
}
