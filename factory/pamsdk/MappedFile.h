#pragma once
// A whole file mapped read-only into memory.
#include "platform/Handles.h"

#include <cstdint>

namespace Brenx {

class MappedFile
{
public:
    virtual ~MappedFile() = default;
    // Opens the file for reading, shared with readers; the Win32 error on failure.
    virtual DWORD Open(const wchar_t* path);
    virtual uint64_t Size() const { return m_size; }
    // The whole file, read-only; null on failure (GetLastError tells why) and for an empty file.
    virtual const uint8_t* Map();
    virtual void Unmap();

private:
    CHandle m_file;
    CHandle m_mapping;
    CMappedView m_view;
    uint64_t m_size = 0;
};

} // namespace Brenx
