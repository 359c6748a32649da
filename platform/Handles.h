/*
 * Traits for CUniqueHandle, one per kind of Win32 handle, each giving the empty value, the test
 * for a usable handle and the call that closes it. CTableHandle instead keeps the close function
 * beside the handle, so a moved or reset owner closes through the same table that opened it.
 */
#pragma once
#include <windows.h>

#include <winsvc.h>
#include <bcrypt.h>

#include "platform/BCryptHandles.h"
#include "platform/UniqueHandle.h"

// Owners of Win32 handles: one traits struct per kind of handle.
struct VnKernelHandleTraits
{
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    // Both null and INVALID_HANDLE_VALUE count as no handle, because kernel calls fail with either
    // one; Invalid() gives null as the empty state.
    static bool Valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};

struct VnFindHandleTraits
{
    using Handle = HANDLE;
    // FindFirstFile fails with INVALID_HANDLE_VALUE, so that is the empty value here; null is
    // still refused.
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Valid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void Close(Handle h) { FindClose(h); }
};

struct VnRegKeyTraits
{
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { RegCloseKey(h); }
};

struct VnModuleTraits
{
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { FreeLibrary(h); }
};

// A view from MapViewOfFile.
struct VnMappedViewTraits
{
    using Handle = void*;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { UnmapViewOfFile(h); }
};

using CHandle = CUniqueHandle<VnKernelHandleTraits>;
using CFindHandle = CUniqueHandle<VnFindHandleTraits>;
using CHKey = CUniqueHandle<VnRegKeyTraits>;
using CModule = CUniqueHandle<VnModuleTraits>;

// An owner whose close function comes with the handle: service-manager handles are closed through
// the same function table that opened them, so a test's table also sees its own handles closed.
template <class Traits> class CTableHandle
{
public:
    using Handle = typename Traits::Handle;
    using CloseFn = BOOL(WINAPI*)(Handle);

    CTableHandle() = default;
    // The close function defaults to the system's own for this kind; a test passes its table's
    // function instead.
    explicit CTableHandle(Handle handle, CloseFn close = Traits::SystemClose())
        : m_handle(handle), m_close(close)
    {
    }
    CTableHandle(const CTableHandle&) = delete;
    CTableHandle& operator=(const CTableHandle&) = delete;
    // The source keeps its close function but holds null, so its destructor closes nothing.
    CTableHandle(CTableHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)), m_close(other.m_close)
    {
    }
    CTableHandle& operator=(CTableHandle&& other) noexcept
    {
        // The handle owned now is closed with the current function before the other's handle and
        // function are taken.
        Reset();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_close = other.m_close;
        return *this;
    }
    ~CTableHandle() { Reset(); }

    Handle Get() const { return m_handle; }
    // Only null is empty here: service calls fail with null.
    explicit operator bool() const { return m_handle != nullptr; }
    Handle Detach() { return std::exchange(m_handle, nullptr); }
    void Reset()
    {
        // With no close function the handle is dropped unclosed, as for a default-constructed
        // owner.
        if (m_handle && m_close)
            m_close(m_handle);
        m_handle = nullptr;
    }

private:
    Handle m_handle = nullptr;
    CloseFn m_close = nullptr;
};

struct VnServiceHandleTraits
{
    using Handle = SC_HANDLE;
    // Returns a pointer to the system's close function.
    static BOOL(WINAPI* SystemClose())(SC_HANDLE) { return ::CloseServiceHandle; }
};

// A lock of the service database; releasing it unlocks the database.
struct VnServiceLockTraits
{
    using Handle = SC_LOCK;
    static BOOL(WINAPI* SystemClose())(SC_LOCK) { return ::UnlockServiceDatabase; }
};

using CServiceHandle = CTableHandle<VnServiceHandleTraits>;
using CServiceLock = CTableHandle<VnServiceLockTraits>;

using CMappedView = CUniqueHandle<VnMappedViewTraits>;
