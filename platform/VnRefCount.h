#pragma once
#include <windows.h>

// Base of the engine's shared objects: the release that reaches zero destroys the object.
class CVnRefCount
{
public:
    CVnRefCount() = default;
    CVnRefCount(const CVnRefCount&) = delete;
    CVnRefCount& operator=(const CVnRefCount&) = delete;

    LONG AddRef() { return InterlockedIncrement(&m_refs); }
    LONG Release()
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return refs;
    }

protected:
    virtual ~CVnRefCount() = default;

private:
    volatile LONG m_refs = 1;
};

// Holds one reference to a CVnRefCount-derived object.
template <class T> class CVnPtr
{
public:
    CVnPtr() = default;
    // Adopts a reference the caller already owns.
    explicit CVnPtr(T* adopted) : m_p(adopted) {}
    CVnPtr(const CVnPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CVnPtr(CVnPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CVnPtr& operator=(CVnPtr other) noexcept
    {
        T* p = m_p;
        m_p = other.m_p;
        other.m_p = p;
        return *this;
    }
    ~CVnPtr()
    {
        if (m_p)
            m_p->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For creation functions that hand out a new reference.
    T** Put()
    {
        *this = CVnPtr();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};
