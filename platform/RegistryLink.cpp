#include "platform/RegistryLink.h"

#include "platform/Handles.h"
#include "platform/RuntimeFunctions.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kLinkValue[] = L"SymbolicLinkValue";
// Key names have at most 255 characters.
constexpr DWORD kKeyNameChars = 256;

REGSAM LinkAccess(const VnRegLinkSystem& system)
{
    return KEY_ALL_ACCESS | (system.is64BitWindows ? KEY_WOW64_64KEY : 0);
}

// The key at root\link itself, never the target it may link to.
LONG OpenLinkKey(HKEY root, const wchar_t* link, REGSAM access, CHKey* key)
{
    return RegOpenKeyExW(root, link, REG_OPTION_OPEN_LINK, access, key->Put());
}

LONG CreateLinkKey(HKEY root, const wchar_t* link, REGSAM access, CHKey* key, DWORD* disposition)
{
    return RegCreateKeyExW(root, link, 0, nullptr, REG_OPTION_CREATE_LINK, access, nullptr, key->Put(),
                           disposition);
}

// RegQueryValueExW, not RegGetValueW: Wine's RegGetValueW cannot read a REG_LINK value.
LONG QueryLinkValueType(HKEY key, DWORD* type)
{
    DWORD size = 0;
    *type = REG_NONE;
    return RegQueryValueExW(key, kLinkValue, nullptr, type, nullptr, &size);
}

// The link's target is stored without a terminating zero.
LONG SetLinkTarget(HKEY key, const wchar_t* target)
{
    size_t chars = wcslen(target);
    if (chars > MAXDWORD / sizeof(wchar_t))
        return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(key, kLinkValue, 0, REG_LINK, reinterpret_cast<const BYTE*>(target),
                          static_cast<DWORD>(chars * sizeof(wchar_t)));
}

// The ordinary key open in *key goes with its contents, and a new link key takes its place in *key.
LONG ReplaceWithLinkKey(HKEY root, const wchar_t* link, REGSAM access, CHKey* key)
{
    LONG result = VnDeleteSubkeysNoFollow(key->Get(), access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    if (result == ERROR_SUCCESS)
        result = VnDeleteOpenKey(key->Get());
    key->Reset();
    DWORD disposition = 0;
    return result == ERROR_SUCCESS ? CreateLinkKey(root, link, access, key, &disposition) : result;
}

LONG DeleteKeyNoFollow(HKEY parent, const wchar_t* name, REGSAM view)
{
    CHKey key;
    LONG result = RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK,
                                DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, key.Put());
    if (result == ERROR_SUCCESS && !VnIsRegistryLink(key.Get()))
        result = VnDeleteSubkeysNoFollow(key.Get(), view);
    return result == ERROR_SUCCESS ? VnDeleteOpenKey(key.Get()) : result;
}

} // namespace

LONG CreateRegistryLink(HKEY root, const wchar_t* link, const wchar_t* target, const VnRegLinkSystem& system)
{
    if (!root || !link || !target)
        return ERROR_INVALID_PARAMETER;
    if (!system.vistaOrLater)
        return ERROR_CALL_NOT_IMPLEMENTED;
    REGSAM access = LinkAccess(system);
    CHKey key;
    DWORD disposition = 0;
    LONG result = CreateLinkKey(root, link, access, &key, &disposition);
    if (result == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY)
        return SetLinkTarget(key.Get(), target);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS)
        return result;
    // An existing key is looked at as itself: a handle that went through a link would be its target.
    if ((result = OpenLinkKey(root, link, access, &key)) != ERROR_SUCCESS)
        return result;
    DWORD type = REG_NONE;
    result = QueryLinkValueType(key.Get(), &type);
    if (result == ERROR_SUCCESS && type == REG_LINK)
        return SetLinkTarget(key.Get(), target);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        return result;
    result = ReplaceWithLinkKey(root, link, access, &key);
    return result == ERROR_SUCCESS ? SetLinkTarget(key.Get(), target) : result;
}

LONG DeleteRegistryLink(HKEY root, const wchar_t* link, const VnRegLinkSystem& system)
{
    if (!root || !link)
        return ERROR_INVALID_PARAMETER;
    CHKey key;
    LONG result = OpenLinkKey(root, link, LinkAccess(system), &key);
    if (result != ERROR_SUCCESS)
        return result;
    // An ordinary key of that name is no link to delete.
    if (!VnIsRegistryLink(key.Get()))
        return ERROR_FILE_NOT_FOUND;
    if ((result = RegDeleteValueW(key.Get(), kLinkValue)) != ERROR_SUCCESS)
        return result;
    return VnDeleteOpenKey(key.Get());
}

bool VnIsRegistryLink(HKEY key)
{
    DWORD type = REG_NONE;
    return QueryLinkValueType(key, &type) == ERROR_SUCCESS && type == REG_LINK;
}

LONG VnDeleteSubkeysNoFollow(HKEY key, REGSAM view)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kKeyNameChars] = {};
        DWORD chars = kKeyNameChars;
        LONG result = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            return result;
        names.emplace_back(name, chars);
    }
    LONG first = ERROR_SUCCESS;
    for (const std::wstring& name : names) {
        LONG result = DeleteKeyNoFollow(key, name.c_str(), view);
        if (first == ERROR_SUCCESS)
            first = result;
    }
    return first;
}

LONG VnDeleteOpenKey(HKEY key)
{
    LONG status = VnRuntime::ZwDeleteKey(key);
    // A missing ZwDeleteKey gives the last error, a Win32 code; a failing NTSTATUS has its top bit set.
    if (status >= 0)
        return status;
    return static_cast<LONG>(VnRuntime::RtlNtStatusToDosError(status));
}
