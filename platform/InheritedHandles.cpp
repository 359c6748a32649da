/*
 * Limits a started process to a named set of inheritable handles, through a thread attribute list
 * whose functions are looked up in kernel32 at run time. Construct it with the handles, call
 * StartupInfo, then pass Inherit(), CreationFlags() and that pointer to CreateProcess while the
 * object still lives; the destructor deletes the list.
 */
#include "platform/InheritedHandles.h"

#include "platform/ProcAddress.h"

namespace {

using InitializeListFn = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
using UpdateListFn = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID,
                                   PSIZE_T);
using DeleteListFn = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);

HMODULE Kernel32()
{
    // kernel32 is loaded in every Win32 process, so this handle needs no FreeLibrary.
    return GetModuleHandleA("kernel32.dll");
}

} // namespace

CVnInheritedHandles::CVnInheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles))
{
    // Looked up once per process; null where the system lacks the function.
    static const auto initialize = GetProc<InitializeListFn>(Kernel32(), "InitializeProcThreadAttributeList");
    static const auto update = GetProc<UpdateListFn>(Kernel32(), "UpdateProcThreadAttribute");
    if (m_handles.empty() || !initialize || !update)
        return;
    SIZE_T size = 0;
    // This call only reports the size needed; its failure is expected, and its result is ignored.
    initialize(nullptr, 1, 0, &size);
    m_listBytes.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_listBytes.data());
    if (!initialize(list, 1, 0, &size))
        return;
    m_list = list;
    if (!update(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        // Without the list nothing is handed down rather than everything.
        m_handles.clear();
    }
}

CVnInheritedHandles::~CVnInheritedHandles()
{
    static const auto remove = GetProc<DeleteListFn>(Kernel32(), "DeleteProcThreadAttributeList");
    if (m_list && remove)
        remove(m_list);
}

STARTUPINFOA* CVnInheritedHandles::StartupInfo(const STARTUPINFOA& startup)
{
    m_startup.StartupInfo = startup;
    // Without a list the plain copy is returned and CreationFlags gives 0.
    if (!m_list || m_handles.empty())
        return &m_startup.StartupInfo;
    // The size of the extended struct, together with EXTENDED_STARTUPINFO_PRESENT, makes
    // CreateProcess read lpAttributeList.
    m_startup.StartupInfo.cb = sizeof(m_startup);
    m_startup.lpAttributeList = m_list;
    return &m_startup.StartupInfo;
}
