/*
 * Replaces how descriptors are read and written by path or handle with an in-memory table, while
 * the real advapi32 still builds and parses them. One file-scope map, keyed by upper-cased path,
 * holds a self-relative descriptor, a write count and a forced error for each object.
 * SecurityStore's constructor clears that map and swaps five entries of the function table for
 * fakes over it. Handle-based fakes first resolve the handle to a path. Its query and seeding
 * methods act on the same map, so only one store should be alive at a time. TempFolderTest gives
 * each test its own folder under the temp directory.
 */
#include "SecurityStore.h"

#include "platform/FolderWalk.h"
#include "platform/TextConvert.h"

#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// An empty descriptor means nothing is stored; Has and Aces rely on that.
struct Stored
{
    std::vector<BYTE> descriptor;
    int writes = 0;
    DWORD failWith = ERROR_SUCCESS;
};

std::map<std::string, Stored> g_store;

// Upper-cases so two spellings that differ only in case name one entry; the unsigned char cast
// keeps toupper defined for bytes above 127.
std::string KeyOf(const char* path)
{
    std::string key(path);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    return key;
}

// Follows the usual two-call size protocol: a short buffer gets the needed size and
// ERROR_INSUFFICIENT_BUFFER, then a second call copies. The requested information parts are
// ignored and the whole descriptor is returned.
BOOL WINAPI FakeGetFileSecurity(LPCSTR path, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor,
                                DWORD size, LPDWORD needed)
{
    auto found = g_store.find(KeyOf(path));
    if (found == g_store.end()) {
        *needed = 0;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::vector<BYTE>& stored = found->second.descriptor;
    *needed = static_cast<DWORD>(stored.size());
    if (size < stored.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(stored.begin(), stored.end(), static_cast<BYTE*>(descriptor));
    return TRUE;
}

BOOL WINAPI FakeSetFileSecurity(LPCSTR path, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor)
{
    // operator[] creates the entry, so FailWritesTo works on a path never Put; a refused write
    // leaves its descriptor empty.
    Stored& stored = g_store[KeyOf(path)];
    if (stored.failWith != ERROR_SUCCESS) {
        SetLastError(stored.failWith);
        return FALSE;
    }
    DWORD size = 0;
    // The first call only reports the size needed; storing the self-relative form keeps it a flat
    // byte vector that can be copied back out.
    MakeSelfRelativeSD(descriptor, nullptr, &size);
    std::vector<BYTE> relative(size);
    if (!MakeSelfRelativeSD(descriptor, relative.data(), &size))
        return FALSE;
    stored.descriptor = std::move(relative);
    // Counted only after a successful store, so refused writes never show in Writes.
    ++stored.writes;
    return TRUE;
}

// The engine reads and writes through the handle it opened; its object is known here by its path.
std::string PathOf(HANDLE item)
{
    // Converted to the ANSI code page so the key matches the one the path-based calls use.
    return VnFromWide(VnResolvedPath(item), CP_ACP);
}

BOOL WINAPI FakeGetObjectSecurity(HANDLE item, SECURITY_INFORMATION information,
                                  PSECURITY_DESCRIPTOR descriptor, DWORD size, LPDWORD needed)
{
    return FakeGetFileSecurity(PathOf(item).c_str(), information, descriptor, size, needed);
}

BOOL WINAPI FakeSetObjectSecurity(HANDLE item, SECURITY_INFORMATION information,
                                  PSECURITY_DESCRIPTOR descriptor)
{
    return FakeSetFileSecurity(PathOf(item).c_str(), information, descriptor);
}

// Wine answers GetExplicitEntriesFromAclA with 120; this reads the explicit ACEs as Windows does.
DWORD WINAPI FakeGetExplicitEntries(PACL acl, PULONG count, PEXPLICIT_ACCESS_A* entries)
{
    *count = 0;
    *entries =
        static_cast<PEXPLICIT_ACCESS_A>(LocalAlloc(LPTR, sizeof(EXPLICIT_ACCESS_A) * (acl->AceCount + 1)));
    if (!*entries)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The block holds AceCount+1 entries, so an empty ACL still returns a non-null allocation.
    // Inherited ACEs are skipped, so *count can be below AceCount.
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(acl, i, &raw))
            return GetLastError();
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        if (ace->Header.AceFlags & INHERITED_ACE)
            continue;
        EXPLICIT_ACCESS_A& entry = (*entries)[(*count)++];
        entry.grfAccessPermissions = ace->Mask;
        // Every ACE type other than denied is reported as a grant.
        entry.grfAccessMode = ace->Header.AceType == ACCESS_DENIED_ACE_TYPE ? DENY_ACCESS : GRANT_ACCESS;
        entry.grfInheritance = ace->Header.AceFlags & VALID_INHERIT_FLAGS;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        // The trustee points into the caller's ACL rather than a copy, so entries stay usable only
        // while that ACL lives.
        entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(&ace->SidStart);
    }
    return ERROR_SUCCESS;
}

const Stored& Find(const std::string& path)
{
    // Unknown paths read as this empty record: no descriptor and 0 writes.
    static const Stored none;
    auto found = g_store.find(KeyOf(path.c_str()));
    return found == g_store.end() ? none : found->second;
}

} // namespace

// Starts from the real table so every entry not replaced below still calls the system; clearing
// drops state left by an earlier test.
SecurityStore::SecurityStore() : m_functions(AdvapiSecurityFunctions())
{
    g_store.clear();
    m_functions.getFileSecurity = FakeGetFileSecurity;
    m_functions.setFileSecurity = FakeSetFileSecurity;
    m_functions.getObjectSecurity = FakeGetObjectSecurity;
    m_functions.setObjectSecurity = FakeSetObjectSecurity;
    m_functions.getExplicitEntriesFromAcl = FakeGetExplicitEntries;
}

SecurityStore::~SecurityStore()
{
    g_store.clear();
}

void SecurityStore::Put(const std::string& path, const char* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ULONG size = 0;
    // ASSERT_TRUE returns from this void method on failure, leaving the entry untouched.
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, &size))
        << sddl;
    const BYTE* bytes = static_cast<const BYTE*>(descriptor);
    // Replaces only the descriptor; an earlier write count or forced error stays.
    g_store[KeyOf(path.c_str())].descriptor.assign(bytes, bytes + size);
    LocalFree(descriptor);
}

bool SecurityStore::Has(const std::string& path) const
{
    return !Find(path).descriptor.empty();
}

std::vector<std::string> SecurityStore::Aces(const std::string& path) const
{
    std::vector<std::string> aces;
    std::vector<BYTE> descriptor = Find(path).descriptor;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // A missing descriptor, an absent DACL and a null DACL all give an empty list.
    if (descriptor.empty() || !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) ||
        !present || !dacl)
        return aces;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw))
            break;
        auto* header = static_cast<ACE_HEADER*>(raw);
        // Allowed and denied ACEs share one layout.
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        char text[160];
        std::snprintf(text, sizeof(text), "%s %02X %08lX %s",
                      header->AceType == ACCESS_DENIED_ACE_TYPE ? "D" : "A", header->AceFlags, ace->Mask,
                      VnSidText(&ace->SidStart).c_str());
        aces.push_back(text);
    }
    return aces;
}

// Returns 0 for a path with nothing stored.
SECURITY_DESCRIPTOR_CONTROL SecurityStore::Control(const std::string& path) const
{
    std::vector<BYTE> descriptor = Find(path).descriptor;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!descriptor.empty())
        GetSecurityDescriptorControl(descriptor.data(), &control, &revision);
    return control;
}

int SecurityStore::Writes(const std::string& path) const
{
    return Find(path).writes;
}

void SecurityStore::FailWritesTo(const std::string& path, DWORD error)
{
    g_store[KeyOf(path.c_str())].failWith = error;
}

void TempFolderTest::SetUp()
{
    char temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test names make the root unique per test; '/' from parameterized names is replaced
    // because it would split the path.
    m_root = std::string(temp) + "vnperm_" + info->test_suite_name() + "_" + info->name();
    std::replace(m_root.begin(), m_root.end(), '/', '_');
    // Removes anything an earlier aborted run left, so CreateDirectoryA below can succeed.
    TearDown();
    ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr));
}

void TempFolderTest::TearDown()
{
    SHFILEOPSTRUCTA operation = {};
    // pFrom must end in two nulls: the appended '\0' plus the string's own terminator.
    std::string from = m_root + '\0';
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    // The result is ignored, so deleting a root that does not exist is harmless here.
    SHFileOperationA(&operation);
}

void TempFolderTest::MakeFolder(const std::string& relative) const
{
    ASSERT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
}

void TempFolderTest::MakeFile(const std::string& relative) const
{
    // CREATE_ALWAYS leaves an empty file; the handle is closed at once because only its existence
    // is needed.
    HANDLE file = CreateFileA(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    CloseHandle(file);
}
