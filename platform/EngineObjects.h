#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <string>
#include <utility>

// The named kernel objects engine processes share. Any user can create a name in Global\ first and
// hold it, and CreateMutex then opens the squatter's object whatever access list it is given. So the
// names live in a private namespace whose boundary holds the Administrators group at high integrity:
// only an elevated administrator or SYSTEM can create or open it, whatever users made in Global\.
// Where the system has no private namespaces (Wine; Windows before Vista) the names stay in Global\,
// and an existing object there that SYSTEM, Administrators or the engine's own account does not own
// is refused: waiting on it would let its maker hold every run off, and using it would let the maker
// release it at will.
class CVnObjectNames
{
public:
    // prefix comes before each leaf name: the namespace's alias and a backslash, or "Global\".
    CVnObjectNames(std::string prefix, bool isPrivate) : m_prefix(std::move(prefix)), m_private(isPrivate) {}

    std::string FullName(const std::string& leaf) const { return m_prefix + leaf; }
    bool IsPrivate() const { return m_private; }

    // Creates the mutex, or opens the engine's own: 0 with mutex set (existed tells which), or the error
    // with refusal saying why the existing object is not used (ERROR_ACCESS_DENIED then).
    DWORD MakeMutex(const std::string& leaf, BOOL initialOwner, CHandle& mutex, std::string& refusal,
                    bool* existed = nullptr) const;

    // A private name's twin in Global\. The namespace splits once its creator ends: a run that starts
    // after that makes a namespace of its own, and only the twins still meet the runs going on in the
    // old one. A twin is judged as any name in Global\ is; one another account made is refused, and
    // the namespace alone then holds other runs off. 0 with twin set (left null for names already in
    // Global\), or as MakeMutex.
    DWORD MakeTwin(const std::string& leaf, BOOL initialOwner, CHandle& twin, std::string& refusal,
                   bool* existed = nullptr) const;
    std::string TwinName(const std::string& leaf) const;

private:
    std::string m_prefix;
    bool m_private;
};

// Opens a mutex that earlier engines named, and only when it exists: 0 with mutex set (left null when
// there is none), or the error with refusal saying why the existing object is not used.
DWORD VnOpenEarlierMutex(const std::string& name, CHandle& mutex, std::string& refusal);

// The kernel's name of an object ("\BaseNamedObjects\..."), or empty when it has none or is no mutex.
std::string VnMutexKernelName(HANDLE object);

// Whether some thread owns the mutex now (NtQueryMutant); false where that cannot be asked.
bool VnMutexOwnedNow(HANDLE mutex);

// The private-namespace functions, resolved at run time: systems before Vista have none, MinGW
// declares not all of them, and Wine 8 exports part of them (its CreateBoundaryDescriptorW answers
// null, and its AddSIDToBoundaryDescriptor ends the process).
struct VnNamespaceFunctions
{
    HANDLE(WINAPI* createBoundaryDescriptor)(LPCWSTR name, ULONG flags) = nullptr;
    BOOL(WINAPI* addSidToBoundaryDescriptor)(HANDLE* boundary, PSID sid) = nullptr;
    BOOL(WINAPI* addIntegrityLabelToBoundaryDescriptor)(HANDLE* boundary, PSID label) = nullptr;
    VOID(WINAPI* deleteBoundaryDescriptor)(HANDLE boundary) = nullptr;
    HANDLE(WINAPI* createPrivateNamespace)
    (LPSECURITY_ATTRIBUTES security, LPVOID boundary, LPCWSTR alias) = nullptr;
    HANDLE(WINAPI* openPrivateNamespace)(LPVOID boundary, LPCWSTR alias) = nullptr;
    BOOLEAN(WINAPI* closePrivateNamespace)(HANDLE space, ULONG flags) = nullptr;

    // The integrity label is optional: Vista has none.
    bool Complete() const;
};

// kernel32's, where it has them.
VnNamespaceFunctions VnSystemNamespaceFunctions();

// An open private namespace; its names resolve while it is open.
class CVnPrivateNamespace
{
public:
    CVnPrivateNamespace() = default;
    CVnPrivateNamespace(HANDLE space, const VnNamespaceFunctions& functions)
        : m_space(space), m_functions(functions)
    {
    }
    CVnPrivateNamespace(const CVnPrivateNamespace&) = delete;
    CVnPrivateNamespace& operator=(const CVnPrivateNamespace&) = delete;
    CVnPrivateNamespace(CVnPrivateNamespace&& other) noexcept
        : m_space(std::exchange(other.m_space, nullptr)), m_functions(other.m_functions)
    {
    }
    CVnPrivateNamespace& operator=(CVnPrivateNamespace&& other) noexcept;
    ~CVnPrivateNamespace();

    explicit operator bool() const { return m_space != nullptr; }

private:
    HANDLE m_space = nullptr;
    VnNamespaceFunctions m_functions;
};

// The engine's namespace, created, or opened when another engine process created it first: 0, or the
// error (ERROR_NOT_SUPPORTED when the system has none).
DWORD VnOpenEngineNamespace(const VnNamespaceFunctions& functions, CVnPrivateNamespace& space);

// The process's names: in the engine's namespace, opened once and kept open until the process ends,
// when the system has it; in Global\ otherwise.
const CVnObjectNames& VnEngineObjectNames();
