/*
 * Opens a file for shared sequential reading and records its size, then maps a read-only view of
 * the whole file on demand. Map caches the view, so later calls return the same pointer until
 * Unmap or the next Open releases it.
 */
#include "factory/pamsdk/MappedFile.h"

namespace Brenx {

MappedFile::~MappedFile() = default;

uint32_t MappedFile::Open(const wchar_t* path)
{
    // Dropping the old view here keeps Map from returning the cached view of the previously opened
    // file.
    Unmap();
    m_size = 0;
    m_file.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size = {};
    if (!m_file || !GetFileSizeEx(m_file.Get(), &size)) {
        // The code is taken before Reset closes the handle, so the caller gets the failing call's
        // error.
        DWORD error = GetLastError();
        m_file.Reset();
        return error;
    }
    m_size = static_cast<uint64_t>(size.QuadPart);
    return ERROR_SUCCESS;
}

const uint8_t* MappedFile::Map()
{
    if (m_view)
        return static_cast<const uint8_t*>(m_view.Get());
    // A 32-bit process cannot map more than its address space.
    if (!m_file || m_size == 0 || m_size > SIZE_MAX) {
        // An unopened MappedFile also has m_size 0, so it reports ERROR_FILE_INVALID too.
        SetLastError(m_size == 0 ? ERROR_FILE_INVALID : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    m_mapping.Reset(CreateFileMappingW(m_file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!m_mapping)
        return nullptr;
    m_view.Reset(MapViewOfFile(m_mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    return static_cast<const uint8_t*>(m_view.Get());
}

void MappedFile::Unmap()
{
    // The view goes before the mapping it came from, the reverse of their creation.
    m_view.Reset();
    m_mapping.Reset();
}

namespace Internal {

bool IsExistingFile(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace Internal
} // namespace Brenx
