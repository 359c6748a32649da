/*
 * Tests each backslash-ended prefix of the folder, searching from index 3 past a "C:\" root, then
 * the whole path, for a file.
 */
#include "inf/ops/FolderLevels.h"

#include "platform/Path.h"

std::string VnFileOnFolderPath(const std::string& folder)
{
    for (size_t end = folder.find('\\', 3);; end = folder.find('\\', end + 1)) {
        std::string level = folder.substr(0, end);
        if (VnPath::IsFile(level))
            return level;
        if (end == std::string::npos)
            return {};
    }
}
