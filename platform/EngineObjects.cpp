#include "platform/EngineObjects.h"

#include "platform/FolderSecurity.h"
#include "platform/LastError.h"
#include "platform/ProcAddress.h"
#include "platform/SecurityAttributes.h"
#include "platform/SecurityFunctions.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

namespace {

// The alias names both the boundary and the namespace; kNamespacePrefix is that alias followed by
// the backslash that names inside the namespace take.
constexpr wchar_t kNamespaceAlias[] = L"VnInst";
constexpr char kNamespacePrefix[] = "VnInst\\";
constexpr char kTwinPrefix[] = "Global\\";
// A namespace whose creator closes it between our create and open is made again, a few times.
constexpr int kNamespaceTries = 3;
// ObjectNameInformation and ObjectTypeInformation of NtQueryObject.
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;

// The layout of the UNICODE_STRING that heads NtQueryObject's answer: lengths are in bytes and the
// text has no terminator, hence the division below.
struct CountedText
{
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};

using NtQueryObjectFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// The counted text NtQueryObject puts first in its answer for the two classes used here.
std::wstring QueryObjectText(HANDLE object, ULONG what)
{
    static const NtQueryObjectFn query =
        GetProc<NtQueryObjectFn>(GetModuleHandleA("ntdll.dll"), "NtQueryObject");
    // The query is looked up once per process. Any negative status, such as for an answer too
    // large for these 4096 bytes, yields empty text.
    alignas(8) BYTE buffer[4096];
    ULONG size = 0;
    if (!query || query(object, what, buffer, sizeof(buffer), &size) < 0)
        return std::wstring();
    const auto* text = reinterpret_cast<const CountedText*>(buffer);
    return text->buffer ? std::wstring(text->buffer, text->length / sizeof(wchar_t)) : std::wstring();
}

// A boundary descriptor deleted through the table that made it.
class CBoundary
{
public:
    explicit CBoundary(const VnNamespaceFunctions& functions)
        : m_functions(functions), m_boundary(functions.createBoundaryDescriptor(kNamespaceAlias, 0))
    {
    }
    CBoundary(const CBoundary&) = delete;
    CBoundary& operator=(const CBoundary&) = delete;
    ~CBoundary()
    {
        if (m_boundary)
            m_functions.deleteBoundaryDescriptor(m_boundary);
    }
    HANDLE Get() const { return m_boundary; }

    // Only elevated administrators and SYSTEM are within it.
    DWORD HoldAdministrators()
    {
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        BYTE high[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(administrators);
        // The Administrators group is always added. The high label is added only where the system
        // exports its function, so on Vista the group alone bounds the namespace.
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
            !m_functions.addSidToBoundaryDescriptor(&m_boundary, administrators))
            return VnLastErrorOr(ERROR_INVALID_SID);
        size = sizeof(high);
        if (m_functions.addIntegrityLabelToBoundaryDescriptor &&
            (!CreateWellKnownSid(WinHighLabelSid, nullptr, high, &size) ||
             !m_functions.addIntegrityLabelToBoundaryDescriptor(&m_boundary, high)))
            return VnLastErrorOr(ERROR_INVALID_SID);
        return ERROR_SUCCESS;
    }

private:
    const VnNamespaceFunctions& m_functions;
    HANDLE m_boundary;
};

// Empty text means the owner is accepted; otherwise the judge's reason follows the name.
std::string ExistingRefusal(const std::string& name, HANDLE object)
{
    const CVnVerdict owner = VnJudgeObjectOwner(object);
    return owner.Allowed() ? std::string() : name + " exists and " + owner.Why();
}

std::string DeniedRefusal(const std::string& name)
{
    return name + " exists, and its access list keeps the engine out";
}

} // namespace

DWORD CVnObjectNames::MakeMutex(const std::string& leaf, BOOL initialOwner, CHandle& mutex,
                                std::string& refusal, bool* existed) const
{
    // A new mutex gets the SYSTEM-and-Administrators access list. An existing one keeps its own,
    // which is why its owner is judged below.
    CVnSecurityAttributes security(kVnSystemAndAdministratorsObject);
    if (!security.Get())
        return security.Error();
    const std::string name = FullName(leaf);
    mutex.Reset(CreateMutexA(security.Get(), initialOwner, name.c_str()));
    if (!mutex) {
        const DWORD error = VnLastErrorOr(ERROR_INVALID_HANDLE);
        // CreateMutexA fails with ERROR_INVALID_HANDLE when the name is held by an object of
        // another type, such as an event. This is passed on as ERROR_ACCESS_DENIED with a refusal.
        if (error == ERROR_INVALID_HANDLE) {
            refusal = name + " exists as another kind of object";
            return ERROR_ACCESS_DENIED;
        }
        if (error == ERROR_ACCESS_DENIED)
            refusal = DeniedRefusal(name);
        return error;
    }
    // CreateMutexA reports through the last error that it opened an existing object rather than
    // making one.
    const bool found = GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed)
        *existed = found;
    // Inside the private namespace only elevated administrators and SYSTEM can have made the
    // object, so its owner is not judged.
    if (!found || m_private)
        return ERROR_SUCCESS;
    refusal = ExistingRefusal(name, mutex.Get());
    if (refusal.empty())
        return ERROR_SUCCESS;
    // A refused object is closed at once, so the caller is left holding no handle to it.
    mutex.Reset();
    return ERROR_ACCESS_DENIED;
}

DWORD CVnObjectNames::MakeTwin(const std::string& leaf, BOOL initialOwner, CHandle& twin,
                               std::string& refusal, bool* existed) const
{
    twin.Reset();
    if (!m_private)
        return ERROR_SUCCESS;
    return CVnObjectNames(kTwinPrefix, false).MakeMutex(leaf, initialOwner, twin, refusal, existed);
}

std::string CVnObjectNames::TwinName(const std::string& leaf) const
{
    return kTwinPrefix + leaf;
}

DWORD VnOpenEarlierMutex(const std::string& name, CHandle& mutex, std::string& refusal)
{
    // Only wait, release and reading the security are asked for; READ_CONTROL is what reading the
    // owner needs.
    mutex.Reset(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, name.c_str()));
    if (!mutex) {
        const DWORD error = VnLastErrorOr(ERROR_INVALID_HANDLE);
        // No such mutex is no error: mutex stays null and 0 is returned.
        if (error == ERROR_FILE_NOT_FOUND)
            return ERROR_SUCCESS;
        if (error == ERROR_ACCESS_DENIED)
            refusal = DeniedRefusal(name);
        return error;
    }
    refusal = ExistingRefusal(name, mutex.Get());
    if (refusal.empty())
        return ERROR_SUCCESS;
    mutex.Reset();
    return ERROR_ACCESS_DENIED;
}

std::string VnMutexKernelName(HANDLE object)
{
    // The type first: asking a file handle for its name can block.
    if (QueryObjectText(object, kObjectTypeInformation) != L"Mutant")
        return std::string();
    return VnFromWide(QueryObjectText(object, kObjectNameInformation), CP_UTF8);
}

bool VnMutexOwnedNow(HANDLE mutex)
{
    // The leading fields of the system's MUTANT_BASIC_INFORMATION, asked for with class 0.
    struct MutantBasicInformation
    {
        LONG currentCount;
        BOOLEAN ownedByCaller;
        BOOLEAN abandoned;
    };
    using NtQueryMutantFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    static const NtQueryMutantFn query =
        GetProc<NtQueryMutantFn>(GetModuleHandleA("ntdll.dll"), "NtQueryMutant");
    MutantBasicInformation information{};
    // Only its owner's waits bring the count of a mutex below 1.
    return query && query(mutex, 0, &information, sizeof(information), nullptr) >= 0 &&
           information.currentCount <= 0;
}

bool VnNamespaceFunctions::Complete() const
{
    return createBoundaryDescriptor && addSidToBoundaryDescriptor && deleteBoundaryDescriptor &&
           createPrivateNamespace && openPrivateNamespace && closePrivateNamespace;
}

VnNamespaceFunctions VnSystemNamespaceFunctions()
{
    // kernel32 is loaded in every Win32 process, so GetModuleHandleA suffices; an export the
    // system lacks leaves its pointer null.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    VnNamespaceFunctions functions;
    functions.createBoundaryDescriptor =
        GetProc<decltype(functions.createBoundaryDescriptor)>(kernel, "CreateBoundaryDescriptorW");
    functions.addSidToBoundaryDescriptor =
        GetProc<decltype(functions.addSidToBoundaryDescriptor)>(kernel, "AddSIDToBoundaryDescriptor");
    functions.addIntegrityLabelToBoundaryDescriptor =
        GetProc<decltype(functions.addIntegrityLabelToBoundaryDescriptor)>(
            kernel, "AddIntegrityLabelToBoundaryDescriptor");
    functions.deleteBoundaryDescriptor =
        GetProc<decltype(functions.deleteBoundaryDescriptor)>(kernel, "DeleteBoundaryDescriptor");
    functions.createPrivateNamespace =
        GetProc<decltype(functions.createPrivateNamespace)>(kernel, "CreatePrivateNamespaceW");
    functions.openPrivateNamespace =
        GetProc<decltype(functions.openPrivateNamespace)>(kernel, "OpenPrivateNamespaceW");
    functions.closePrivateNamespace =
        GetProc<decltype(functions.closePrivateNamespace)>(kernel, "ClosePrivateNamespace");
    return functions;
}

// Closes the namespace held before taking the other's. The other's handle is nulled so that its
// destructor closes nothing.
CVnPrivateNamespace& CVnPrivateNamespace::operator=(CVnPrivateNamespace&& other) noexcept
{
    if (m_space)
        m_functions.closePrivateNamespace(m_space, 0);
    m_space = std::exchange(other.m_space, nullptr);
    m_functions = other.m_functions;
    return *this;
}

CVnPrivateNamespace::~CVnPrivateNamespace()
{
    if (m_space)
        m_functions.closePrivateNamespace(m_space, 0);
}

DWORD VnOpenEngineNamespace(const VnNamespaceFunctions& functions, CVnPrivateNamespace& space)
{
    if (!functions.Complete())
        return ERROR_NOT_SUPPORTED;
    // The boundary is deleted when this call returns, whether or not a namespace was made.
    CBoundary boundary(functions);
    if (!boundary.Get())
        return VnLastErrorOr(ERROR_NOT_SUPPORTED);
    if (const DWORD error = boundary.HoldAdministrators())
        return error;
    CVnSecurityAttributes security(kVnSystemAndAdministratorsObject);
    if (!security.Get())
        return security.Error();
    // It tries to create the namespace first and, on 183, opens the one another process made. If
    // that open fails too, as when the creator closed the namespace in between, error stays 183
    // and creating is tried again, three times in all. Any other error ends the loop at once.
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int tries = 0; tries < kNamespaceTries && error == ERROR_ALREADY_EXISTS; ++tries) {
        HANDLE made = functions.createPrivateNamespace(security.Get(), boundary.Get(), kNamespaceAlias);
        if (!made && (error = VnLastErrorOr(ERROR_INVALID_HANDLE)) == ERROR_ALREADY_EXISTS)
            made = functions.openPrivateNamespace(boundary.Get(), kNamespaceAlias);
        if (made) {
            space = CVnPrivateNamespace(made, functions);
            return ERROR_SUCCESS;
        }
    }
    return error;
}

const CVnObjectNames& VnEngineObjectNames()
{
    // Both statics are made on the first call only. Whichever naming that call chose is kept for
    // the process, with no retry after a failure, and the namespace stays open until the process
    // ends.
    static CVnPrivateNamespace space;
    static const CVnObjectNames names =
        VnOpenEngineNamespace(VnSystemNamespaceFunctions(), space) == ERROR_SUCCESS
            ? CVnObjectNames(kNamespacePrefix, true)
            : CVnObjectNames("Global\\", false);
    return names;
}
