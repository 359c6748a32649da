// Brenx::MappedFile on a Linux build server: the whole file through one read-only mmap.
#include "factory/pamsdk/MappedFile.h"

#include "programs/vnpam/HostText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brenx {

MappedFile::~MappedFile()
{
    // Unmapping before close keeps the order the reverse of Open and Map.
    Unmap();
    if (m_file >= 0)
        close(m_file);
}

// Returns 0 on success or the errno value. Any earlier mapping and descriptor are released first,
// so the object can be reopened; the path is converted through the current locale.
uint32_t MappedFile::Open(const wchar_t* path)
{
    Unmap();
    if (m_file >= 0)
        close(m_file);
    m_size = 0;
    m_file = open(VnPam::Narrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (m_file < 0 || fstat(m_file, &status) != 0) {
        uint32_t error = static_cast<uint32_t>(errno);
        if (m_file >= 0)
            close(m_file);
        m_file = -1;
        return error;
    }
    // The size is taken once here; Map and Unmap both use it.
    m_size = static_cast<uint64_t>(status.st_size);
    return 0;
}

const uint8_t* MappedFile::Map()
{
    if (m_view)
        return static_cast<const uint8_t*>(m_view);
    // An empty file returns null, as mmap refuses length 0.
    if (m_file < 0 || m_size == 0)
        return nullptr;
    // The read-only view stays valid until Unmap, the next Open or the destructor; a second Map
    // returns the same view.
    void* view = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_file, 0);
    if (view == MAP_FAILED)
        return nullptr;
    m_view = view;
    return static_cast<const uint8_t*>(m_view);
}

void MappedFile::Unmap()
{
    // munmap uses the m_size the view was mapped with.
    if (m_view)
        munmap(m_view, m_size);
    m_view = nullptr;
}

namespace Internal {

bool IsExistingFile(const wchar_t* path)
{
    struct stat status = {};
    // stat follows symbolic links, so a link to a regular file counts, while folders and other
    // types do not.
    return stat(VnPam::Narrow(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace Internal
} // namespace Brenx
