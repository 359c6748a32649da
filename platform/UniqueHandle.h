#pragma once
// The owner template of platform/Handles.h, free of <windows.h> so that code built for the host too
// can own its handles the same way.
#include <utility>

// Small owners of handles: each closes its handle on every path. Traits give the handle type, its
// invalid value and its close function.
template <class Traits> class CUniqueHandle
{
public:
    using Handle = typename Traits::Handle;

    CUniqueHandle() = default;
    explicit CUniqueHandle(Handle handle) : m_handle(handle) {}
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_handle(other.Detach()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept
    {
        Reset(other.Detach());
        return *this;
    }
    ~CUniqueHandle() { Reset(); }

    Handle Get() const { return m_handle; }
    bool Valid() const { return Traits::Valid(m_handle); }
    explicit operator bool() const { return Valid(); }
    Handle Detach() { return std::exchange(m_handle, Traits::Invalid()); }
    void Reset(Handle handle = Traits::Invalid())
    {
        if (Traits::Valid(m_handle))
            Traits::Close(m_handle);
        m_handle = handle;
    }
    // For out-parameters of Win32 functions; closes what was held.
    Handle* Put()
    {
        Reset();
        return &m_handle;
    }

private:
    Handle m_handle = Traits::Invalid();
};
