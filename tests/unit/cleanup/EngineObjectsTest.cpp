// The engine's names live in a private namespace that only elevated administrators and SYSTEM can
// make or open; without one, an existing name is used only when a trusted account owns it.
#include "platform/EngineObjects.h"

#include "platform/SecurityAttributes.h"
#include "platform/SecurityFunctions.h"
#include "platform/TextConvert.h"
#include "support/NameSquatter.h"
#include "support/SecurityView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The kernel32 functions as a Windows of a given kind answers them; Wine 8 has no namespaces.
struct FakeKernel
{
    // CreateBoundary returns kBoundary only while boundaryMade holds. CreateSpace returns kSpace
    // only while createError is ERROR_SUCCESS, and otherwise fails with that error. Each fake
    // appends to calls, so the order of the engine's calls is compared whole. namespaceAccounts
    // gathers the SIDs of the descriptor the engine gives CreateSpace.
    bool boundaryMade = true;
    DWORD createError = ERROR_SUCCESS;
    std::vector<std::string> calls;
    std::vector<std::string> namespaceAccounts;
};

// The fakes are plain function pointers with no context, so they share this one global, which each
// case resets before it runs.
FakeKernel g_kernel;

// These are distinct nonzero handle values that nothing opens. AddSid and AddLabel succeed only
// when handed kBoundary, so they fail if the engine passes any other boundary.
const auto kBoundary = reinterpret_cast<HANDLE>(0x100);
const auto kSpace = reinterpret_cast<HANDLE>(0x200);

std::string Narrow(LPCWSTR text)
{
    return VnFromWide(text, CP_UTF8);
}

// The ERROR_MOD_NOT_FOUND set here is what the "no boundary descriptors" case expects back. After
// it, no SID is added and nothing is deleted.
HANDLE WINAPI CreateBoundary(LPCWSTR name, ULONG)
{
    g_kernel.calls.push_back("boundary " + Narrow(name));
    if (g_kernel.boundaryMade)
        return kBoundary;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI AddSid(HANDLE* boundary, PSID sid)
{
    g_kernel.calls.push_back("sid " + VnSidText(sid));
    return *boundary == kBoundary;
}

BOOL WINAPI AddLabel(HANDLE* boundary, PSID label)
{
    g_kernel.calls.push_back("label " + VnSidText(label));
    return *boundary == kBoundary;
}

VOID WINAPI DeleteBoundary(HANDLE)
{
    g_kernel.calls.push_back("delete boundary");
}

// Every ACE's SID is recorded before success or failure is decided, so the namespace's accounts
// are checked even when creation is refused.
HANDLE WINAPI CreateSpace(LPSECURITY_ATTRIBUTES security, LPVOID, LPCWSTR alias)
{
    g_kernel.calls.push_back("create " + Narrow(alias));
    for (const VnTest::AceView& ace : VnTest::ViewOf(security->lpSecurityDescriptor).aces)
        g_kernel.namespaceAccounts.push_back(ace.sid);
    if (g_kernel.createError == ERROR_SUCCESS)
        return kSpace;
    SetLastError(g_kernel.createError);
    return nullptr;
}

// Always succeeds: in the "another engine made it" case, creation fails with ERROR_ALREADY_EXISTS
// and this open makes the result ERROR_SUCCESS.
HANDLE WINAPI OpenSpace(LPVOID, LPCWSTR alias)
{
    g_kernel.calls.push_back("open " + Narrow(alias));
    return kSpace;
}

BOOLEAN WINAPI CloseSpace(HANDLE, ULONG)
{
    g_kernel.calls.push_back("close");
    return TRUE;
}

VnNamespaceFunctions FakeFunctions()
{
    VnNamespaceFunctions functions;
    functions.createBoundaryDescriptor = CreateBoundary;
    functions.addSidToBoundaryDescriptor = AddSid;
    functions.addIntegrityLabelToBoundaryDescriptor = AddLabel;
    functions.deleteBoundaryDescriptor = DeleteBoundary;
    functions.createPrivateNamespace = CreateSpace;
    functions.openPrivateNamespace = OpenSpace;
    functions.closePrivateNamespace = CloseSpace;
    return functions;
}

// Setting label to false removes the integrity-label function, which gives the Vista case with no
// "label" call. Setting complete to false removes createPrivateNamespace, and then the engine
// makes no call at all and returns ERROR_NOT_SUPPORTED. result is the engine's expected return,
// and calls is the exact expected call log.
struct NamespaceCase
{
    const char* system;
    bool boundaryMade;
    DWORD createError;
    bool label;
    bool complete;
    DWORD result;
    std::vector<std::string> calls;
};

// Only real Windows shows the namespace itself: who may make and open it, and its names meeting across
// sessions. These are the calls the engine makes of it.
TEST(EngineNamespace, TheBoundaryHoldsElevatedAdministratorsAndAnExistingNamespaceIsOpened)
{
    const std::vector<NamespaceCase> cases = {
        {"Windows, first engine",
         true,
         ERROR_SUCCESS,
         true,
         true,
         ERROR_SUCCESS,
         {"boundary VnInst", "sid S-1-5-32-544", "label S-1-16-12288", "create VnInst", "delete boundary",
          "close"}},
        {"Windows, another engine made it",
         true,
         ERROR_ALREADY_EXISTS,
         true,
         true,
         ERROR_SUCCESS,
         {"boundary VnInst", "sid S-1-5-32-544", "label S-1-16-12288", "create VnInst", "open VnInst",
          "delete boundary", "close"}},
        {"Vista, no integrity label",
         true,
         ERROR_SUCCESS,
         false,
         true,
         ERROR_SUCCESS,
         {"boundary VnInst", "sid S-1-5-32-544", "create VnInst", "delete boundary", "close"}},
        {"a boundary is refused",
         true,
         ERROR_ACCESS_DENIED,
         true,
         true,
         ERROR_ACCESS_DENIED,
         {"boundary VnInst", "sid S-1-5-32-544", "label S-1-16-12288", "create VnInst", "delete boundary"}},
        // Wine's AddSIDToBoundaryDescriptor ends the process: it is never reached.
        {"no boundary descriptors",
         false,
         ERROR_SUCCESS,
         true,
         true,
         ERROR_MOD_NOT_FOUND,
         {"boundary VnInst"}},
        {"Wine 8, not every function", true, ERROR_SUCCESS, true, false, ERROR_NOT_SUPPORTED, {}},
    };
    for (const NamespaceCase& c : cases) {
        // Assigning a fresh FakeKernel clears both logs as well, so each case's expected list
        // holds only that case's calls.
        g_kernel = FakeKernel{c.boundaryMade, c.createError, {}, {}};
        VnNamespaceFunctions functions = FakeFunctions();
        if (!c.label)
            functions.addIntegrityLabelToBoundaryDescriptor = nullptr;
        if (!c.complete)
            functions.createPrivateNamespace = nullptr;
        {
            // The inner block ends space before the log is compared, so a "close" from its end is
            // included. The "a boundary is refused" case expects none, since no namespace was
            // made.
            CVnPrivateNamespace space;
            EXPECT_EQ(VnOpenEngineNamespace(functions, space), c.result) << c.system;
            EXPECT_EQ(static_cast<bool>(space), c.result == ERROR_SUCCESS) << c.system;
        }
        EXPECT_EQ(g_kernel.calls, c.calls) << c.system;
        // Accounts are checked only where CreateSpace was reached, and in this order: SYSTEM, then
        // Administrators.
        if (c.complete && c.boundaryMade) {
            EXPECT_EQ(g_kernel.namespaceAccounts,
                      (std::vector<std::string>{VnTest::kSystemSid, VnTest::kAdministratorsSid}))
                << c.system;
        }
    }
}

// sddl is the descriptor the squatter makes the name with; when it is empty, no descriptor is
// passed at all. used says whether MakeMutex takes the existing name.
struct OwnerCase
{
    const char* maker;
    std::string sddl;
    bool used;
};

// Where no namespace can be had, the owner decides. Wine keeps whatever owner a descriptor names, and
// gives an object made without one no owner at all.
TEST(EngineNamespace, WithoutANamespaceAnExistingNameIsUsedOnlyWhenATrustedAccountOwnsIt)
{
    const std::vector<OwnerCase> cases = {
        {"a standard user", VnTest::kUserObjectSddl, false},
        {"SYSTEM", "O:SYD:(A;;GA;;;WD)", true},
        {"Administrators", "O:BAD:(A;;GA;;;WD)", true},
        {"this engine", kVnSystemAndAdministratorsObject, true},
        {"nobody that can be read", "", false},
    };
    const CVnObjectNames global("Global\\", false);
    int index = 0;
    for (const OwnerCase& c : cases) {
        // Each case takes its own leaf, so no squatter meets a name left by an earlier case.
        const std::string leaf = "VnInstOwnerTest_" + std::to_string(index++);
        VnTest::CNameSquatter maker({global.FullName(leaf)}, c.sddl.empty() ? nullptr : c.sddl.c_str());
        CHandle mutex;
        std::string refusal;
        const DWORD error = global.MakeMutex(leaf, FALSE, mutex, refusal);
        // Success, a handle and an empty refusal must agree. A refusal must be ERROR_ACCESS_DENIED
        // with a message that begins with the full name.
        EXPECT_EQ(error == ERROR_SUCCESS, c.used) << c.maker << ": " << refusal;
        EXPECT_EQ(static_cast<bool>(mutex), c.used) << c.maker;
        EXPECT_EQ(refusal.empty(), c.used) << c.maker;
        if (!c.used) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.maker;
            EXPECT_EQ(refusal.rfind(global.FullName(leaf) + " exists and it is owned by ", 0), 0u) << refusal;
        }
        CHandle ownMade;
        std::string none;
        // The same leaf made with true succeeds, returning 0, although the squatter's object still
        // holds that name in Global\.
        EXPECT_EQ(CVnObjectNames("Global\\", true).MakeMutex(leaf, FALSE, ownMade, none), 0u)
            << "in the namespace its owner is never asked: " << c.maker;
    }
    // Taken by another kind of object, the name would otherwise let the run go on unserialised.
    CHandle event(CreateEventA(nullptr, TRUE, FALSE, global.FullName("VnInstOwnerTest_event").c_str()));
    // Same name, but held by an event: MakeMutex refuses it rather than treating it as a mutex it
    // owns.
    ASSERT_TRUE(event);
    CHandle mutex;
    std::string refusal;
    EXPECT_EQ(global.MakeMutex("VnInstOwnerTest_event", FALSE, mutex, refusal),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(refusal, global.FullName("VnInstOwnerTest_event") + " exists as another kind of object");
}

} // namespace
