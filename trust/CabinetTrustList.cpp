#include "trust/CabinetTrustList.h"

#include "platform/FolderSecurity.h"
#include "platform/Handles.h"
#include "platform/InstallerFolder.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/SecureRandom.h"
#include "platform/SystemDll.h"
#include "platform/TextConvert.h"
#include "trust/HeldFile.h"
#include "trust/TrustListFormat.h"

#include <fcntl.h>
#include <fdi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VnTrust {
namespace {

using FDICreateFn = HFDI(DIAMONDAPI*)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK, int,
                                      PERF);
using FDICopyFn = BOOL(DIAMONDAPI*)(HFDI, char*, char*, int, PFNFDINOTIFY, PFNFDIDECRYPT, void*);
using FDIDestroyFn = BOOL(DIAMONDAPI*)(HFDI);

constexpr USHORT kKeptAttributes = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;

struct ExtractionState
{
    std::wstring target;
    bool started = false;
    bool done = false;
};

// The cabinet being walked on this thread: the FDI open callback has no context of its own.
struct WalkedCabinet
{
    std::string name;
    HANDLE file;
};
thread_local const WalkedCabinet* t_walked = nullptr;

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

// FDI opens the cabinet by the name it was given; the bytes come from the checked file's handle. Any
// other name (a next cabinet of a set) is refused.
FNOPEN(CabOpen)
{
    (void)pmode;
    if ((oflag & (_O_WRONLY | _O_RDWR)) != 0 || !t_walked || t_walked->name != pszFile)
        return -1;
    CHandle file = ReopenHeldFile(t_walked->file);
    return file ? reinterpret_cast<INT_PTR>(file.Detach()) : -1;
}

FNREAD(CabRead)
{
    DWORD read = 0;
    return ReadFile(AsHandle(hf), pv, cb, &read, nullptr) ? read : static_cast<UINT>(-1);
}

// A member larger than any trust list is refused instead of filling the disk.
FNWRITE(CabWrite)
{
    LARGE_INTEGER size = {};
    DWORD written = 0;
    if (!GetFileSizeEx(AsHandle(hf), &size) || size.QuadPart + cb > static_cast<LONGLONG>(kMaxTrustListBytes))
        return static_cast<UINT>(-1);
    return WriteFile(AsHandle(hf), pv, cb, &written, nullptr) ? written : static_cast<UINT>(-1);
}

FNCLOSE(CabClose)
{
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

bool IsTrustListMember(const char* name)
{
    return name && _stricmp(name, "trusted.js") == 0;
}

// "trusted.js" in a new folder of its own in the installer folder, where only administrators may write:
// in the user's temporary folder the user's unelevated programs could change it while it is read. The
// folder's name is random, so nobody can have made it first.
bool MakeTarget(std::wstring& target)
{
    std::string installer;
    DWORD random = 0;
    if (CreateInstallerFolder(installer) != ERROR_SUCCESS || !VnSecureRandom(&random, sizeof(random)))
        return false;
    char name[24] = {};
    snprintf(name, sizeof(name), "vntrust%08lx", static_cast<unsigned long>(random));
    const std::string folder = VnPath::Join(installer, name);
    if (VnCreateProtectedFolder(folder, VnFolderReaders::None) != ERROR_SUCCESS)
        return false;
    target = VnToWide(VnPath::Join(folder, "trusted.js"), CP_ACP);
    return true;
}

INT_PTR OpenMember(ExtractionState& state, const char* name)
{
    if (state.started || !IsTrustListMember(name))
        return 0;
    state.started = true;
    if (!MakeTarget(state.target))
        return -1;
    HANDLE file = CreateFileW(state.target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<INT_PTR>(file);
}

INT_PTR CloseMember(ExtractionState& state, const FDINOTIFICATION& info)
{
    bool closed = CloseHandle(AsHandle(info.hf));
    SetFileAttributesW(state.target.c_str(), info.attribs & kKeptAttributes);
    state.done = closed;
    return TRUE;
}

FNFDINOTIFY(CabNotify)
{
    auto& state = *static_cast<ExtractionState*>(pfdin->pv);
    switch (fdint) {
    case fdintCOPY_FILE:
        return OpenMember(state, pfdin->psz1);
    case fdintCLOSE_FILE_INFO:
        return CloseMember(state, *pfdin);
    default:
        return 0;
    }
}

// Read-only copies taken from the cabinet must still go, and the folder made for them.
void DeleteExtracted(const std::wstring& path)
{
    if (path.empty())
        return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    RemoveDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str());
}

bool WalkCabinet(HMODULE cabinetDll, HANDLE file, const wchar_t* cabinet, ExtractionState& state)
{
    auto fdiCreate = GetProc<FDICreateFn>(cabinetDll, "FDICreate");
    auto fdiCopy = GetProc<FDICopyFn>(cabinetDll, "FDICopy");
    auto fdiDestroy = GetProc<FDIDestroyFn>(cabinetDll, "FDIDestroy");
    if (!fdiCreate || !fdiCopy || !fdiDestroy)
        return false;
    std::wstring path = cabinet;
    size_t slash = path.find_last_of(L"\\/");
    std::string folder =
        VnFromWide(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1), CP_UTF8);
    std::string name = VnFromWide(slash == std::wstring::npos ? path : path.substr(slash + 1), CP_UTF8);
    ERF error = {};
    HFDI fdi =
        fdiCreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpuUNKNOWN, &error);
    if (!fdi)
        return false;
    const WalkedCabinet walked{folder + name, file};
    t_walked = &walked;
    BOOL copied = fdiCopy(fdi, name.data(), folder.data(), 0, CabNotify, nullptr, &state);
    t_walked = nullptr;
    fdiDestroy(fdi);
    return copied;
}

} // namespace

bool ExtractCabinetTrustList(HANDLE cabinet, const wchar_t* path, std::wstring& extracted)
{
    if (!cabinet || cabinet == INVALID_HANDLE_VALUE || !path || !*path)
        return false;
    CModule cabinetDll(LoadSystemDll(L"cabinet.dll", 0));
    ExtractionState state;
    if (!cabinetDll)
        return false;
    bool walked = WalkCabinet(cabinetDll.Get(), cabinet, path, state);
    bool exists =
        !state.target.empty() && GetFileAttributesW(state.target.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (walked && state.done && exists) {
        extracted = state.target;
        return true;
    }
    DeleteExtracted(state.target);
    return false;
}

bool InstallCabinetTrustList(TrustList& list, HANDLE cabinet, const wchar_t* path)
{
    std::wstring extracted;
    if (!ExtractCabinetTrustList(cabinet, path, extracted))
        return false;
    bool installed = list.InstallCandidate(extracted.c_str());
    DeleteExtracted(extracted);
    return installed;
}

} // namespace VnTrust
