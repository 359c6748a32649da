/*
 * Declares a registry key wrapper in two layers. internal::CRegKeyImpl holds one key handle in a
 * CHKey, together with the WOW64 view bits (m_view) and a delete-on-close flag, and declares every
 * registry operation as a virtual method that returns a Win32 code. CRegKey declares the same
 * public signatures but holds its impl through a shared_ptr, so copying a CRegKey copies the
 * pointer, never the handle. A derived class can hand its own CRegKeyImpl subclass to the
 * protected constructor, and because every impl method is virtual, that subclass can replace any
 * single operation.
 */
#pragma once
#include "platform/Handles.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace Basalt {

namespace internal {

// One registry key handle with the view bits it was opened with. Every operation returns a
// Win32 error code; a key that is not open gives ERROR_INVALID_PARAMETER.
class CRegKeyImpl
{
public:
    CRegKeyImpl() = default;
    // Copying is deleted so that one object alone holds m_key; sharing a key goes through
    // CRegKey's shared_ptr instead.
    CRegKeyImpl(const CRegKeyImpl&) = delete;
    CRegKeyImpl& operator=(const CRegKeyImpl&) = delete;
    // Virtual so that a derived impl, handed to CRegKey's protected constructor, is destroyed
    // completely even when it is reached through a base pointer.
    virtual ~CRegKeyImpl();

    virtual LONG QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size);
    virtual LONG SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size);
    virtual LONG SetGUIDValue(const wchar_t* name, const GUID& guid);
    virtual LONG SetBinaryValue(const wchar_t* name, const void* data, DWORD size);
    virtual LONG SetDWORDValue(const wchar_t* name, DWORD value);
    virtual LONG SetQWORDValue(const wchar_t* name, ULONGLONG value);
    virtual LONG SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ);
    // text: strings each ending in a zero, the list ending in an empty string.
    virtual LONG SetMultiStringValue(const wchar_t* name, const wchar_t* text);
    virtual LONG QueryGUIDValue(const wchar_t* name, GUID* guid);
    virtual LONG QueryBinaryValue(const wchar_t* name, void* data, DWORD* size);
    virtual LONG QueryDWORDValue(const wchar_t* name, DWORD* value);
    virtual LONG QueryQWORDValue(const wchar_t* name, ULONGLONG* value);
    virtual LONG QueryStringValue(const wchar_t* name, std::wstring* text);
    // chars: buffer size in, characters stored (terminator included) or needed out.
    virtual LONG QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars);
    // The buffer always ends with two zero characters.
    virtual LONG QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars);
    virtual LONG GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD* size);
    virtual LONG SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);
    // With its defaults, Create asks for a non-volatile key opened for reading and writing, with
    // no class and default security; disposition stays unused when it is null.
    virtual LONG Create(HKEY parent, const wchar_t* name, wchar_t* keyClass = nullptr,
                        DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                        SECURITY_ATTRIBUTES* attributes = nullptr, DWORD* disposition = nullptr);
    virtual LONG Open(HKEY parent, const wchar_t* name, REGSAM access = KEY_READ | KEY_WRITE);
    virtual LONG Close();
    virtual LONG Flush();
    virtual HKEY Detach();
    virtual void Attach(HKEY key);
    virtual LONG EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWrite = nullptr);
    virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL async = TRUE);
    virtual LONG DeleteSubKey(const wchar_t* name);
    virtual LONG RecurseDeleteKey(const wchar_t* name);
    virtual LONG DeleteValue(const wchar_t* name);
    // Grants the built-in Users group read access to the key and, by inheritance, its subkeys.
    virtual LONG SetKeyPermissions();
    virtual void SetDeleteOnClose(bool deleteOnClose);

    // Returns m_key.Get(), so m_key keeps the handle; the caller gets the raw HKEY for direct
    // Win32 calls.
    HKEY Handle() const { return m_key.Get(); }
    // The initializer of m_view makes this 0 until something stores view bits in it.
    REGSAM ViewBits() const { return m_view; }

protected:
    // Whole value through the (possibly overridden) QueryValue.
    LONG ReadValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data);
    // Whole value as the registry holds it.
    LONG ReadStoredValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data);

private:
    LONG ReadWhole(const wchar_t* name, DWORD* type, std::vector<BYTE>* data, bool stored);
    LONG ReadFixed(const wchar_t* name, DWORD expectedType, void* out, DWORD size);
    void Replace(HKEY key, REGSAM view);
    LONG DeleteOwnTree();

    // The only handle this object holds; the deleted copy operations keep any second impl from
    // holding it too.
    CHKey m_key;
    // Only the KEY_WOW64_32KEY or KEY_WOW64_64KEY part of an access mask belongs here; 0 means
    // that no view bit is set.
    REGSAM m_view = 0;
    // False unless SetDeleteOnClose changes it.
    bool m_deleteOnClose = false;
};

} // namespace internal

// A registry key; copies share one open key.
class CRegKey
{
public:
    CRegKey();
    virtual ~CRegKey();

    virtual LONG QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size);
    virtual LONG SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size);
    virtual LONG SetGUIDValue(const wchar_t* name, const GUID& guid);
    virtual LONG SetBinaryValue(const wchar_t* name, const void* data, DWORD size);
    virtual LONG SetDWORDValue(const wchar_t* name, DWORD value);
    virtual LONG SetQWORDValue(const wchar_t* name, ULONGLONG value);
    virtual LONG SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ);
    virtual LONG SetMultiStringValue(const wchar_t* name, const wchar_t* text);
    virtual LONG QueryGUIDValue(const wchar_t* name, GUID* guid);
    virtual LONG QueryBinaryValue(const wchar_t* name, void* data, DWORD* size);
    virtual LONG QueryDWORDValue(const wchar_t* name, DWORD* value);
    virtual LONG QueryQWORDValue(const wchar_t* name, ULONGLONG* value);
    virtual LONG QueryStringValue(const wchar_t* name, std::wstring* text);
    virtual LONG QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars);
    virtual LONG QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* chars);
    virtual LONG GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD* size);
    virtual LONG SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);
    virtual LONG Create(HKEY parent, const wchar_t* name, wchar_t* keyClass = nullptr,
                        DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                        SECURITY_ATTRIBUTES* attributes = nullptr, DWORD* disposition = nullptr);
    virtual LONG Open(HKEY parent, const wchar_t* name, REGSAM access = KEY_READ | KEY_WRITE);
    virtual LONG Close();
    virtual LONG Flush();
    virtual HKEY Detach();
    virtual void Attach(HKEY key);
    virtual LONG EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWrite = nullptr);
    virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL async = TRUE);
    virtual LONG DeleteSubKey(const wchar_t* name);

    // Dereferences m_impl, so it needs whichever constructor ran to have set the pointer; every
    // copy of one CRegKey returns the same handle.
    HKEY Handle() const { return m_impl->Handle(); }

protected:
    // The way in for a derived impl: whatever the pointer holds answers every call that goes
    // through m_impl.
    explicit CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl);

private:
    // Shared ownership: the impl, and the key it holds, lives until the last shared_ptr owner of
    // it goes away.
    std::shared_ptr<internal::CRegKeyImpl> m_impl;
};

} // namespace Basalt
