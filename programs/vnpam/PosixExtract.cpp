/*
 * Writes each file resource of a loaded package below a folder, in the order Files() yields them.
 * Each name is checked and converted to a POSIX path, its parent folders are created, and the
 * bytes are written in one pass. The first file that fails stops the loop with a message on
 * stderr; files already written stay.
 */
#include "programs/vnpam/PosixExtract.h"

#include "factory/pamsdk/PAMNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace VnPam {
namespace {

bool WriteAll(const std::string& path, const uint8_t* data, size_t length)
{
    // O_TRUNC replaces an existing file; 0644 is still reduced by the process umask.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    while (length != 0) {
        ssize_t written = write(file, data, length);
        // An interrupted write is retried; a write of 0 bytes is treated as a failure.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // errno is saved across close so the caller's strerror reports the write error, not
            // the close.
            int error = errno;
            close(file);
            errno = error;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return close(file) == 0;
}

bool ExtractFile(const Brenx::PAMFileResource& resource, const std::string& folder)
{
    std::optional<std::string> name = Brenx::Internal::Utf16ToUtf8(resource.name);
    std::string shown = name.value_or("(name not UTF-16)");
    if (!name || !Brenx::Internal::StaysInsideFolder(resource.name)) {
        std::fprintf(stderr, "Refusing to extract %s: the name leaves the output folder.\n", shown.c_str());
        return false;
    }
    if (resource.length == 0) {
        std::fprintf(stderr, "Failed to extract %s: the package holds no data for it.\n", shown.c_str());
        return false;
    }
    // Backslash separators become '/' so the name forms subfolders on a POSIX path.
    std::replace(name->begin(), name->end(), '\\', '/');
    std::filesystem::path target = std::filesystem::path(folder) / *name;
    std::error_code failure;
    std::filesystem::create_directories(target.parent_path(), failure);
    if (failure || !WriteAll(target.string(), resource.data, resource.length)) {
        // When create_directories succeeded, the message comes from errno as left by open, write
        // or close in WriteAll.
        std::fprintf(stderr, "Failed to write %s (%s).\n", target.c_str(),
                     failure ? failure.message().c_str() : std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool ExtractFiles(const Brenx::PAMFile& package, const std::string& folder)
{
    for (const Brenx::PAMFileResource& resource : package.Files())
        if (!ExtractFile(resource, folder))
            return false;
    return true;
}

} // namespace VnPam
