#pragma once
#include <windows.h>

#include <vector>

// What a process the engine starts inherits: the given handles and no other, so that nothing else the
// engine or its own parent made inheritable (a caller's pipe, say) reaches programs of a script.
// Where the system cannot name them (before Vista) every inheritable handle goes with them.
class CVnInheritedHandles
{
public:
    // The handles must be inheritable already.
    explicit CVnInheritedHandles(std::vector<HANDLE> handles);
    CVnInheritedHandles(const CVnInheritedHandles&) = delete;
    CVnInheritedHandles& operator=(const CVnInheritedHandles&) = delete;
    ~CVnInheritedHandles();

    // CreateProcess's bInheritHandles, its creation flags to add, and its startup information made
    // from startup.
    BOOL Inherit() const { return !m_handles.empty(); }
    DWORD CreationFlags() const { return m_list && Inherit() ? EXTENDED_STARTUPINFO_PRESENT : 0; }
    STARTUPINFOA* StartupInfo(const STARTUPINFOA& startup);

private:
    std::vector<HANDLE> m_handles;
    std::vector<BYTE> m_listBytes;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    STARTUPINFOEXA m_startup{};
};
