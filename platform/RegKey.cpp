/*
 * Wraps one registry key handle in CRegKeyImpl and exposes it through CRegKey, which forwards each
 * shown call to an implementation held by shared_ptr. Opening or creating closes any key held
 * before and records the 32- or 64-bit view bits of the access mask, which subkey deletion reuses.
 * Value reads go through ReadWhole, which sizes a vector, reads, and retries if the value grew.
 * Typed queries then check type, size and terminators on that copy before filling the caller's
 * buffer. Closing first deletes the key's whole tree when SetDeleteOnClose asked for it.
 */
#include "platform/RegKey.h"

#include "platform/ProcAddress.h"

#include <aclapi.h>
#include <objbase.h>
#include <shlwapi.h>

#include <cwchar>
#include <new>

namespace Basalt {

namespace internal {

namespace {

// Only the WOW64 view bits of an access mask are kept, so that DeleteSubKey and RecurseDeleteKey
// act in the view the key was opened in.
constexpr REGSAM kViewMask = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
// This is room for a braced GUID string, which needs 39 characters with its terminator.
constexpr DWORD kGuidChars = 64;
// A value that keeps growing between the size query and the read is given up on.
constexpr int kReadAttempts = 4;

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// The function is looked up once per process. It is null when Advapi32 is not loaded or lacks the
// export, and DeleteSubKey then falls back to RegDeleteKeyW without a view.
RegDeleteKeyExWFn DeleteKeyEx()
{
    static const RegDeleteKeyExWFn fn =
        GetProc<RegDeleteKeyExWFn>(GetModuleHandleW(L"Advapi32.dll"), "RegDeleteKeyExW");
    return fn;
}

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

LONG ValidateString(const std::vector<BYTE>& data)
{
    // Wide characters need an even byte count. An empty value passes and is read as an empty
    // string.
    if (data.size() % sizeof(wchar_t))
        return ERROR_INVALID_DATA;
    // Both bytes of the last character must be zero: L"ab" stored in 6 bytes passes, while the
    // same text in 4 bytes fails. An even, non-empty size is at least 2, so both indexes exist.
    if (!data.empty() && (data[data.size() - 1] || data[data.size() - 2]))
        return ERROR_INVALID_DATA;
    return ERROR_SUCCESS;
}

LONG ValidateMultiString(const std::vector<BYTE>& data)
{
    if (data.size() < sizeof(wchar_t) || data.size() % sizeof(wchar_t))
        return ERROR_INVALID_DATA;
    const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data());
    size_t count = data.size() / sizeof(wchar_t);
    // A list must end in two terminators, or be a lone terminator for the empty list. L"a\0\0" (3
    // characters) passes, L"a\0" (2) fails, and L"\0" (1) passes.
    if (chars[count - 1] || (count >= 2 && chars[count - 2]))
        return ERROR_INVALID_DATA;
    return ERROR_SUCCESS;
}

} // namespace

CRegKeyImpl::~CRegKeyImpl()
{
    Close();
}

LONG CRegKeyImpl::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size)
{
    // A call on a key that is not open answers ERROR_INVALID_PARAMETER.
    if (!m_key)
        return ERROR_INVALID_PARAMETER;
    return RegQueryValueExW(m_key.Get(), name, nullptr, type, static_cast<BYTE*>(data), size);
}

LONG CRegKeyImpl::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    // Null data or a zero size is refused, so an empty value cannot be written through this
    // method.
    if (!m_key || !data || size == 0)
        return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(m_key.Get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

LONG CRegKeyImpl::SetGUIDValue(const wchar_t* name, const GUID& guid)
{
    wchar_t text[kGuidChars];
    // The value is written in the braced form, which QueryGUIDValue requires when reading it back.
    if (!StringFromGUID2(guid, text, kGuidChars))
        return ERROR_INVALID_DATA;
    return SetStringValue(name, text, REG_SZ);
}

LONG CRegKeyImpl::SetBinaryValue(const wchar_t* name, const void* data, DWORD size)
{
    return SetValue(name, REG_BINARY, data, size);
}

LONG CRegKeyImpl::SetDWORDValue(const wchar_t* name, DWORD value)
{
    return SetValue(name, REG_DWORD, &value, sizeof(value));
}

LONG CRegKeyImpl::SetQWORDValue(const wchar_t* name, ULONGLONG value)
{
    return SetValue(name, REG_QWORD, &value, sizeof(value));
}

LONG CRegKeyImpl::SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type)
{
    if (!text)
        return ERROR_INVALID_DATA;
    // The size in bytes includes the terminator, so L"ab" is stored as 6 bytes.
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    if (bytes > MAXDWORD)
        return ERROR_INVALID_PARAMETER;
    return SetValue(name, type, text, static_cast<DWORD>(bytes));
}

LONG CRegKeyImpl::SetMultiStringValue(const wchar_t* name, const wchar_t* text)
{
    if (!text)
        return ERROR_INVALID_DATA;
    const wchar_t* end = text;
    // The loop steps over each string and its terminator until it meets an empty one. For
    // L"a\0bc\0\0", end moves from 0 to 2 to 5, and 12 bytes are written, final terminator
    // included. L"\0" alone writes 2 bytes. The text must therefore end in an empty string.
    while (*end)
        end += wcslen(end) + 1;
    size_t bytes = (static_cast<size_t>(end - text) + 1) * sizeof(wchar_t);
    if (bytes > MAXDWORD)
        return ERROR_INVALID_PARAMETER;
    return SetValue(name, REG_MULTI_SZ, text, static_cast<DWORD>(bytes));
}

LONG CRegKeyImpl::QueryGUIDValue(const wchar_t* name, GUID* guid)
{
    if (!guid)
        return ERROR_INVALID_PARAMETER;
    *guid = GUID{};
    wchar_t text[kGuidChars + 1];
    DWORD chars = kGuidChars + 1;
    LONG result = QueryStringValue(name, text, &chars);
    // Text that does not fit 64 characters cannot be a GUID, so a too-small buffer is reported as
    // bad data.
    if (result == ERROR_MORE_DATA)
        return ERROR_INVALID_DATA;
    if (result != ERROR_SUCCESS)
        return result;
    GUID parsed;
    // Only text that starts with a brace is passed to IIDFromString.
    if (text[0] != L'{' || FAILED(IIDFromString(text, &parsed)))
        return ERROR_INVALID_DATA;
    *guid = parsed;
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::ReadValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data)
{
    return ReadWhole(name, type, data, false);
}

LONG CRegKeyImpl::ReadStoredValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data)
{
    return ReadWhole(name, type, data, true);
}

LONG CRegKeyImpl::ReadWhole(const wchar_t* name, DWORD* type, std::vector<BYTE>* data, bool stored)
{
    // The qualified call always runs CRegKeyImpl's own QueryValue, even where a derived class
    // overrides it, while the plain call takes the ordinary route. This is the only difference
    // between ReadStoredValue and ReadValue.
    auto query = [&](void* buffer, DWORD* size) {
        return stored ? CRegKeyImpl::QueryValue(name, type, buffer, size)
                      : QueryValue(name, type, buffer, size);
    };
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        DWORD size = 0;
        // The first call passes no buffer and only learns the size.
        LONG result = query(nullptr, &size);
        if (result != ERROR_SUCCESS)
            return result;
        try {
            data->resize(size);
        } catch (const std::bad_alloc&) {
            return ERROR_OUTOFMEMORY;
        }
        // If the value grew after the size query, this read answers ERROR_MORE_DATA and the loop
        // sizes again, giving up after kReadAttempts tries. If the value shrank, the read succeeds
        // with the smaller size, and the vector is trimmed to it.
        result = query(data->data(), &size);
        if (result == ERROR_SUCCESS) {
            data->resize(size);
            return ERROR_SUCCESS;
        }
        if (result != ERROR_MORE_DATA)
            return result;
    }
    return ERROR_MORE_DATA;
}

LONG CRegKeyImpl::ReadFixed(const wchar_t* name, DWORD expectedType, void* out, DWORD size)
{
    if (!m_key || !out)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    LONG result = ReadValue(name, &type, &data);
    if (result != ERROR_SUCCESS)
        return result;
    // The stored type and length must both match exactly. A REG_DWORD holding 8 bytes, or a
    // REG_QWORD holding 4, gives ERROR_INVALID_DATA and leaves out untouched.
    if (type != expectedType || data.size() != size)
        return ERROR_INVALID_DATA;
    memcpy(out, data.data(), size);
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryBinaryValue(const wchar_t* name, void* data, DWORD* size)
{
    if (!m_key || !size)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::vector<BYTE> value;
    LONG result = ReadValue(name, &type, &value);
    if (result != ERROR_SUCCESS)
        return result;
    if (type != REG_BINARY)
        return ERROR_INVALID_DATA;
    // *size always becomes the stored length, even when the buffer is too small or absent. A first
    // call with null data therefore learns the size and succeeds.
    DWORD room = *size;
    *size = static_cast<DWORD>(value.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < value.size())
        return ERROR_MORE_DATA;
    memcpy(data, value.data(), value.size());
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryDWORDValue(const wchar_t* name, DWORD* value)
{
    return ReadFixed(name, REG_DWORD, value, sizeof(DWORD));
}

LONG CRegKeyImpl::QueryQWORDValue(const wchar_t* name, ULONGLONG* value)
{
    return ReadFixed(name, REG_QWORD, value, sizeof(ULONGLONG));
}

LONG CRegKeyImpl::QueryStringValue(const wchar_t* name, std::wstring* text)
{
    if (!m_key || !text)
        return ERROR_INVALID_PARAMETER;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        DWORD chars = 0;
        // Each attempt sizes through the buffer overload, which also checks the type and
        // terminator.
        LONG result = QueryStringValue(name, nullptr, &chars);
        if (result != ERROR_SUCCESS)
            return result;
        try {
            text->assign(chars, L'\0');
        } catch (const std::bad_alloc&) {
            return ERROR_OUTOFMEMORY;
        }
        result = QueryStringValue(name, text->data(), &chars);
        if (result == ERROR_SUCCESS) {
            // The string is trimmed at the first null. A stored "abc" with its terminator reads as
            // 4 characters and leaves a 3-character string; anything after an embedded null is
            // dropped.
            text->resize(wcslen(text->c_str()));
            return ERROR_SUCCESS;
        }
        if (result != ERROR_MORE_DATA)
            return result;
    }
    return ERROR_MORE_DATA;
}

LONG CRegKeyImpl::QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars)
{
    if (!m_key || !chars)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    LONG result = ReadValue(name, &type, &data);
    if (result != ERROR_SUCCESS)
        return result;
    if (!IsText(type))
        return ERROR_INVALID_DATA;
    if ((result = ValidateString(data)) != ERROR_SUCCESS)
        return result;
    // The count includes the terminator. An empty stored value still needs 1 character for the
    // terminator written below.
    DWORD needed = data.empty() ? 1 : static_cast<DWORD>(data.size() / sizeof(wchar_t));
    DWORD room = *chars;
    *chars = needed;
    if (!buffer)
        return ERROR_SUCCESS;
    if (room < needed)
        return ERROR_MORE_DATA;
    // With empty data, memcpy copies nothing, so this terminator is what the caller reads.
    buffer[0] = L'\0';
    memcpy(buffer, data.data(), data.size());
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars)
{
    if (!m_key || !chars)
        return ERROR_INVALID_PARAMETER;
    // Unlike the string query, there is no size-only call here: the caller must offer a buffer of
    // at least 2 characters from the start.
    if (!buffer || *chars < 2)
        return ERROR_INSUFFICIENT_BUFFER;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    LONG result = ReadValue(name, &type, &data);
    if (result != ERROR_SUCCESS)
        return result;
    if (type != REG_MULTI_SZ)
        return ERROR_INVALID_DATA;
    if ((result = ValidateMultiString(data)) != ERROR_SUCCESS)
        return result;
    DWORD stored = static_cast<DWORD>(data.size() / sizeof(wchar_t));
    // A lone terminator is an empty list; callers walk until an empty string.
    DWORD needed = stored < 2 ? 2 : stored;
    DWORD room = *chars;
    *chars = needed;
    if (room < needed)
        return ERROR_MORE_DATA;
    // Both terminators are written in advance, so a stored lone terminator (1 character) still
    // hands back two.
    buffer[0] = buffer[1] = L'\0';
    memcpy(buffer, data.data(), data.size());
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD* size)
{
    if (!m_key || !size)
        return ERROR_INVALID_PARAMETER;
    return RegGetKeySecurity(m_key.Get(), info, descriptor, size);
}

LONG CRegKeyImpl::SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor)
{
    if (!m_key || !descriptor)
        return ERROR_INVALID_PARAMETER;
    return RegSetKeySecurity(m_key.Get(), info, descriptor);
}

LONG CRegKeyImpl::Create(HKEY parent, const wchar_t* name, wchar_t* keyClass, DWORD options, REGSAM access,
                         SECURITY_ATTRIBUTES* attributes, DWORD* disposition)
{
    if (!parent || !name)
        return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(parent, name, 0, keyClass, options, access, attributes, &key, disposition);
    if (result == ERROR_SUCCESS)
        Replace(key, access & kViewMask);
    return result;
}

LONG CRegKeyImpl::Open(HKEY parent, const wchar_t* name, REGSAM access)
{
    // A null name is passed on to RegOpenKeyExW, which then opens another handle to parent itself.
    // Create, by contrast, requires a name.
    if (!parent)
        return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(parent, name, 0, access, &key);
    if (result == ERROR_SUCCESS)
        Replace(key, access & kViewMask);
    return result;
}

void CRegKeyImpl::Replace(HKEY key, REGSAM view)
{
    Close();
    m_key.Reset(key);
    m_view = view;
}

LONG CRegKeyImpl::Close()
{
    if (!m_key)
        return ERROR_SUCCESS;
    // A subtree that could not be removed is reported, though the handle is closed all the same.
    LONG deleted = m_deleteOnClose ? DeleteOwnTree() : ERROR_SUCCESS;
    LONG closed = RegCloseKey(m_key.Detach());
    // The view and the delete-on-close flag are cleared, so a key attached next starts without
    // them.
    m_view = 0;
    m_deleteOnClose = false;
    return deleted != ERROR_SUCCESS ? deleted : closed;
}

LONG CRegKeyImpl::DeleteOwnTree()
{
    LONG result = static_cast<LONG>(SHDeleteKeyW(m_key.Get(), L""));
    if (result != ERROR_SUCCESS)
        return result;
    // Some SHDeleteKeyW versions empty the key but leave it; one that removed it leaves a key
    // marked for deletion.
    result = RegDeleteKeyW(m_key.Get(), L"");
    // A key already removed counts as deleted, whether by the first call or by anything else.
    return result == ERROR_KEY_DELETED || result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

LONG CRegKeyImpl::Flush()
{
    if (!m_key)
        return ERROR_INVALID_PARAMETER;
    return RegFlushKey(m_key.Get());
}

HKEY CRegKeyImpl::Detach()
{
    // The caller takes the handle, so the view and delete-on-close are dropped and the key
    // survives this object.
    m_view = 0;
    m_deleteOnClose = false;
    return m_key.Detach();
}

void CRegKeyImpl::Attach(HKEY key)
{
    // An attached handle has no known view, so DeleteSubKey passes 0 for it.
    Replace(key, 0);
}

LONG CRegKeyImpl::EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWrite)
{
    if (!m_key || !name || !chars)
        return ERROR_INVALID_PARAMETER;
    // *chars carries the buffer size in characters in, and the name length without its terminator
    // out.
    return RegEnumKeyExW(m_key.Get(), index, name, chars, nullptr, nullptr, nullptr, lastWrite);
}

LONG CRegKeyImpl::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL async)
{
    if (!m_key)
        return ERROR_INVALID_PARAMETER;
    return ::RegNotifyChangeKeyValue(m_key.Get(), watchSubtree, filter, event, async);
}

LONG CRegKeyImpl::DeleteSubKey(const wchar_t* name)
{
    if (!m_key || !name)
        return ERROR_INVALID_PARAMETER;
    // The view recorded by Open or Create is passed, so the subkey is deleted from the same 32- or
    // 64-bit view.
    if (RegDeleteKeyExWFn deleteKeyEx = DeleteKeyEx())
        return deleteKeyEx(m_key.Get(), name, m_view, 0);
    return RegDeleteKeyW(m_key.Get(), name);
}

LONG CRegKeyImpl::RecurseDeleteKey(const wchar_t* name)
{
    if (!m_key || !name)
        return ERROR_INVALID_PARAMETER;
    CRegKeyImpl child;
    // The child is opened in the same view as this key, so that its own deletions use that view
    // too.
    LONG result = child.Open(m_key.Get(), name, KEY_READ | KEY_WRITE | m_view);
    if (result != ERROR_SUCCESS)
        return result;
    // Names first: deleting while enumerating shifts the indexes.
    std::vector<std::wstring> names;
    // Key names are at most 255 characters, so 256 holds any of them with the terminator.
    wchar_t subName[256];
    for (DWORD index = 0;; ++index) {
        DWORD chars = ARRAYSIZE(subName);
        result = child.EnumKey(index, subName, &chars);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            return result;
        names.emplace_back(subName, chars);
    }
    for (const std::wstring& subKey : names) {
        // Deletion is depth first: each subkey empties its own children before it is deleted. A
        // failure stops at once, and whatever was already deleted stays gone.
        if ((result = child.RecurseDeleteKey(subKey.c_str())) != ERROR_SUCCESS)
            return result;
    }
    // The child's handle is released before its key is deleted through this one.
    child.Close();
    return DeleteSubKey(name);
}

LONG CRegKeyImpl::DeleteValue(const wchar_t* name)
{
    if (!m_key)
        return ERROR_INVALID_PARAMETER;
    return RegDeleteValueW(m_key.Get(), name);
}

LONG CRegKeyImpl::SetKeyPermissions()
{
    if (!m_key)
        return ERROR_INVALID_PARAMETER;
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // oldDacl points into descriptor, so descriptor is freed only after SetEntriesInAclW has
    // merged the old entries.
    DWORD result = GetSecurityInfo(m_key.Get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   &oldDacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS)
        return static_cast<LONG>(result);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    // This is the built-in Users group.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0,
                                  0, &users)) {
        result = GetLastError();
        LocalFree(descriptor);
        return static_cast<LONG>(result);
    }
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = KEY_READ;
    access.grfAccessMode = GRANT_ACCESS;
    // Read access for Users is added to the existing entries and inherited by all subkeys; no
    // write access is granted.
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(users);
    PACL newDacl = nullptr;
    result = SetEntriesInAclW(1, &access, oldDacl, &newDacl);
    if (result == ERROR_SUCCESS) {
        result = SetSecurityInfo(m_key.Get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 newDacl, nullptr);
        LocalFree(newDacl);
    }
    FreeSid(users);
    LocalFree(descriptor);
    return static_cast<LONG>(result);
}

void CRegKeyImpl::SetDeleteOnClose(bool deleteOnClose)
{
    // The flag takes effect at the next Close, which also runs from the destructor and before
    // Open, Create or Attach replace the key.
    m_deleteOnClose = deleteOnClose;
}

} // namespace internal

// The default constructor makes a fresh implementation, while the other constructor shares the one
// it is given.
CRegKey::CRegKey() : m_impl(std::make_shared<internal::CRegKeyImpl>()) {}

CRegKey::CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl) : m_impl(std::move(impl)) {}

// The key closes when the last owner of the shared implementation goes, since ~CRegKeyImpl calls
// Close.
CRegKey::~CRegKey() = default;

LONG CRegKey::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size)
{
    return m_impl->QueryValue(name, type, data, size);
}

LONG CRegKey::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    return m_impl->SetValue(name, type, data, size);
}

LONG CRegKey::SetGUIDValue(const wchar_t* name, const GUID& guid)
{
    return m_impl->SetGUIDValue(name, guid);
}

LONG CRegKey::SetBinaryValue(const wchar_t* name, const void* data, DWORD size)
{
    return m_impl->SetBinaryValue(name, data, size);
}

LONG CRegKey::SetDWORDValue(const wchar_t* name, DWORD value)
{
    return m_impl->SetDWORDValue(name, value);
}

LONG CRegKey::SetQWORDValue(const wchar_t* name, ULONGLONG value)
{
    return m_impl->SetQWORDValue(name, value);
}

LONG CRegKey::SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type)
{
    return m_impl->SetStringValue(name, text, type);
}

LONG CRegKey::SetMultiStringValue(const wchar_t* name, const wchar_t* text)
{
    return m_impl->SetMultiStringValue(name, text);
}

LONG CRegKey::QueryGUIDValue(const wchar_t* name, GUID* guid)
{
    return m_impl->QueryGUIDValue(name, guid);
}

LONG CRegKey::QueryBinaryValue(const wchar_t* name, void* data, DWORD* size)
{
    return m_impl->QueryBinaryValue(name, data, size);
}

LONG CRegKey::QueryDWORDValue(const wchar_t* name, DWORD* value)
{
    return m_impl->QueryDWORDValue(name, value);
}

LONG CRegKey::QueryQWORDValue(const wchar_t* name, ULONGLONG* value)
{
    return m_impl->QueryQWORDValue(name, value);
}

LONG CRegKey::QueryStringValue(const wchar_t* name, std::wstring* text)
{
    return m_impl->QueryStringValue(name, text);
}

LONG CRegKey::QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars)
{
    return m_impl->QueryStringValue(name, buffer, chars);
}

LONG CRegKey::QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars)
{
    return m_impl->QueryMultiStringValue(name, buffer, chars);
}

LONG CRegKey::GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD* size)
{
    return m_impl->GetKeySecurity(info, descriptor, size);
}

LONG CRegKey::SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor)
{
    return m_impl->SetKeySecurity(info, descriptor);
}

LONG CRegKey::Create(HKEY parent, const wchar_t* name, wchar_t* keyClass, DWORD options, REGSAM access,
                     SECURITY_ATTRIBUTES* attributes, DWORD* disposition)
{
    return m_impl->Create(parent, name, keyClass, options, access, attributes, disposition);
}

LONG CRegKey::Open(HKEY parent, const wchar_t* name, REGSAM access)
{
    return m_impl->Open(parent, name, access);
}

LONG CRegKey::Close()
{
    return m_impl->Close();
}

LONG CRegKey::Flush()
{
    return m_impl->Flush();
}

HKEY CRegKey::Detach()
{
    return m_impl->Detach();
}

void CRegKey::Attach(HKEY key)
{
    m_impl->Attach(key);
}

LONG CRegKey::EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWrite)
{
    return m_impl->EnumKey(index, name, chars, lastWrite);
}

LONG CRegKey::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL async)
{
    return m_impl->NotifyChangeKeyValue(watchSubtree, filter, event, async);
}

LONG CRegKey::DeleteSubKey(const wchar_t* name)
{
    return m_impl->DeleteSubKey(name);
}

} // namespace Basalt
