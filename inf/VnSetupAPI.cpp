/*
 * Wraps each SetupAPI and advpack entry point behind a member that checks the pointer Init
 * resolved before calling it. Init must run first: until then m_loaded is false, and every wrapper
 * fails through Usable with ERROR_PROC_NOT_FOUND. Each SetupAPI wrapper first builds a
 * CSetupApiCall on its stack. The process-wide recursive lock is therefore held across both Usable
 * and the real call, and is released only after the call's last error is saved. ExtractFiles, the
 * one advpack call, is made without that lock and answers an HRESULT rather than a BOOL.
 */
#include "inf/VnSetupAPI.h"

#include "platform/ProcAddress.h"
#include "platform/SystemDll.h"

#include <mutex>

namespace {

// Scripts on threads (nested scripts) call SetupAPI at the same time. Wine keeps directory IDs in
// one unguarded process-wide table, which such calls corrupt, so the engine makes one SetupAPI call
// at a time. Recursive: the file-queue callback calls back into SetupAPI on the same thread.
std::recursive_mutex& SetupApiLock()
{
    // A function-local static is built on first use under the language's thread-safe
    // initialization, so every wrapper shares one lock.
    static std::recursive_mutex lock;
    return lock;
}

// Holds the lock for one call; the call's last error survives the unlock.
class CSetupApiCall
{
public:
    // Blocks while another thread is inside a SetupAPI call; a nested call on the same thread only
    // deepens the hold.
    CSetupApiCall() { SetupApiLock().lock(); }
    ~CSetupApiCall()
    {
        // Read before the unlock and restored after it, so nothing the unlock does can replace the
        // failure reason callers read.
        DWORD error = GetLastError();
        SetupApiLock().unlock();
        SetLastError(error);
    }
    // A copy would unlock twice for a single lock.
    CSetupApiCall(const CSetupApiCall&) = delete;
    CSetupApiCall& operator=(const CSetupApiCall&) = delete;
};

} // namespace

// Only the pointers are kept, so the name strings must outlive the object; nothing is loaded until
// Init.
CVnSetupAPI::CVnSetupAPI(const wchar_t* setupApiDll, const wchar_t* advpackDll)
    : m_setupApiName(setupApiDll), m_advpackName(advpackDll)
{
}

BOOL CVnSetupAPI::Init()
{
    // A second Init does nothing, so the modules are not reloaded and the pointers stay as first
    // resolved.
    if (m_loaded)
        return TRUE;
    // The modules are held in members for the object's lifetime, which keeps the resolved function
    // pointers valid.
    m_setupApi.Reset(LoadSystemDll(m_setupApiName, 0));
    m_advpack.Reset(LoadSystemDll(m_advpackName, 0));
    HMODULE setupApi = m_setupApi.Get();
    // ExtractFiles is the only function taken from advpack. The others come from SetupAPI, in
    // their A forms where one exists, matching the narrow strings the wrappers take.
    m_extractFiles = GetProc<ExtractFilesFn>(m_advpack.Get(), "ExtractFiles");
    m_openInfFile = GetProc<OpenInfFileFn>(setupApi, "SetupOpenInfFileA");
    m_closeInfFile = GetProc<CloseInfFileFn>(setupApi, "SetupCloseInfFile");
    m_setDirectoryId = GetProc<SetDirectoryIdFn>(setupApi, "SetupSetDirectoryIdA");
    m_installFromInfSection = GetProc<InstallFromInfSectionFn>(setupApi, "SetupInstallFromInfSectionA");
    m_getLineCount = GetProc<GetLineCountFn>(setupApi, "SetupGetLineCountA");
    m_getLineByIndex = GetProc<GetLineByIndexFn>(setupApi, "SetupGetLineByIndexA");
    m_getFieldCount = GetProc<GetFieldCountFn>(setupApi, "SetupGetFieldCount");
    m_findFirstLine = GetProc<FindFirstLineFn>(setupApi, "SetupFindFirstLineA");
    m_findNextLine = GetProc<FindNextLineFn>(setupApi, "SetupFindNextLine");
    m_getStringField = GetProc<GetStringFieldFn>(setupApi, "SetupGetStringFieldA");
    m_getIntField = GetProc<GetIntFieldFn>(setupApi, "SetupGetIntField");
    m_initDefaultQueueCallbackEx =
        GetProc<InitDefaultQueueCallbackExFn>(setupApi, "SetupInitDefaultQueueCallbackEx");
    m_termDefaultQueueCallback =
        GetProc<TermDefaultQueueCallbackFn>(setupApi, "SetupTermDefaultQueueCallback");
    m_defaultQueueCallback = GetProc<DefaultQueueCallbackFn>(setupApi, "SetupDefaultQueueCallbackA");
    // Set even when a load or lookup failed: each wrapper checks its own pointer, so one missing
    // function leaves the others usable.
    m_loaded = true;
    return TRUE;
}

template <class Fn> bool CVnSetupAPI::Usable(Fn fn) const
{
    if (m_loaded && fn)
        return true;
    // Setting the error here lets a caller that reads GetLastError after a FALSE, null, 0 or -1
    // result see a reason instead of one left by an earlier call.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
}

HRESULT CVnSetupAPI::ExtractFiles(LPCSTR cabinet, LPCSTR folder, DWORD flags, LPCSTR files)
{
    // ExtractFiles answers an HRESULT, where a plain FALSE would read as S_OK.
    if (!Usable(m_extractFiles))
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return m_extractFiles(cabinet, folder, flags, files, nullptr, 0);
}

HINF CVnSetupAPI::OpenInfFile(PCSTR path, PCSTR infClass, DWORD style, PUINT errorLine)
{
    CSetupApiCall call;
    return Usable(m_openInfFile) ? m_openInfFile(path, infClass, style, errorLine) : nullptr;
}

void CVnSetupAPI::CloseInfFile(HINF inf)
{
    CSetupApiCall call;
    if (Usable(m_closeInfFile))
        m_closeInfFile(inf);
}

BOOL CVnSetupAPI::SetDirectoryId(HINF inf, DWORD id, PCSTR folder)
{
    CSetupApiCall call;
    return Usable(m_setDirectoryId) ? m_setDirectoryId(inf, id, folder) : FALSE;
}

BOOL CVnSetupAPI::InstallFromInfSection(HWND owner, HINF inf, PCSTR section, UINT flags, HKEY root,
                                        PCSTR sourceRoot, UINT copyFlags, PSP_FILE_CALLBACK_A callback,
                                        PVOID context)
{
    CSetupApiCall call;
    if (!Usable(m_installFromInfSection))
        return FALSE;
    // The device information set and its data are passed as null, so the section is installed
    // without reference to any device.
    return m_installFromInfSection(owner, inf, section, flags, root, sourceRoot, copyFlags, callback, context,
                                   nullptr, nullptr);
}

LONG CVnSetupAPI::GetLineCount(HINF inf, PCSTR section)
{
    CSetupApiCall call;
    // -1 is the failure value, because a section can hold zero lines and 0 would not signal a
    // missing function.
    return Usable(m_getLineCount) ? m_getLineCount(inf, section) : -1;
}

BOOL CVnSetupAPI::GetLineByIndex(HINF inf, PCSTR section, DWORD index, PINFCONTEXT line)
{
    CSetupApiCall call;
    return Usable(m_getLineByIndex) ? m_getLineByIndex(inf, section, index, line) : FALSE;
}

BOOL CVnSetupAPI::FindFirstLine(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT line)
{
    CSetupApiCall call;
    return Usable(m_findFirstLine) ? m_findFirstLine(inf, section, key, line) : FALSE;
}

BOOL CVnSetupAPI::FindNextLine(PINFCONTEXT line, PINFCONTEXT next)
{
    CSetupApiCall call;
    return Usable(m_findNextLine) ? m_findNextLine(line, next) : FALSE;
}

DWORD CVnSetupAPI::GetFieldCount(PINFCONTEXT line)
{
    CSetupApiCall call;
    return Usable(m_getFieldCount) ? m_getFieldCount(line) : 0;
}

BOOL CVnSetupAPI::GetStringField(PINFCONTEXT line, DWORD index, PSTR buffer, DWORD size, PDWORD required)
{
    CSetupApiCall call;
    return Usable(m_getStringField) ? m_getStringField(line, index, buffer, size, required) : FALSE;
}

BOOL CVnSetupAPI::GetIntField(PINFCONTEXT line, DWORD index, PINT value)
{
    CSetupApiCall call;
    return Usable(m_getIntField) ? m_getIntField(line, index, value) : FALSE;
}

PVOID CVnSetupAPI::InitDefaultQueueCallbackEx(HWND owner, HWND alternate, UINT message)
{
    CSetupApiCall call;
    // Both reserved arguments are passed as 0 and null, so only owner, alternate window and
    // message are configured.
    return Usable(m_initDefaultQueueCallbackEx)
               ? m_initDefaultQueueCallbackEx(owner, alternate, message, 0, nullptr)
               : nullptr;
}

void CVnSetupAPI::TermDefaultQueueCallback(PVOID context)
{
    CSetupApiCall call;
    if (Usable(m_termDefaultQueueCallback))
        m_termDefaultQueueCallback(context);
}

UINT CVnSetupAPI::DefaultQueueCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2)
{
    CSetupApiCall call;
    // This call can run from the file-queue callback while InstallFromInfSection on the same
    // thread still holds the lock, which the recursive lock allows.
    return Usable(m_defaultQueueCallback) ? m_defaultQueueCallback(context, notification, param1, param2)
                                          : FALSE;
}
