#pragma once
// A whole file mapped read-only into memory. The engine maps through Win32 (MappedFile.cpp); vnpam on a
// Linux build server through mmap.
#ifdef _WIN32
#include "platform/Handles.h"
#endif

#include <cstdint>

namespace Brenx {

class MappedFile
{
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    virtual ~MappedFile();
    // Opens the file for reading, shared with readers; 0, or the system's error code on failure.
    virtual uint32_t Open(const wchar_t* path);
    virtual uint64_t Size() const { return m_size; }
    // The whole file, read-only; null on failure and for an empty file.
    virtual const uint8_t* Map();
    virtual void Unmap();

private:
#ifdef _WIN32
    CHandle m_file;
    CHandle m_mapping;
    CMappedView m_view;
#else
    int m_file = -1;
    void* m_view = nullptr;
#endif
    uint64_t m_size = 0;
};

namespace Internal {
// True when path names a file (not a folder).
bool IsExistingFile(const wchar_t* path);
} // namespace Internal

} // namespace Brenx
