#include "inf/ops/FolderLevels.h"

#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/TextConvert.h"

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

std::string VnRestartRefusal(const char* path)
{
    if (!path || !*path)
        return {};
    std::wstring level;
    std::string reason;
    const DWORD error = VnCheckRestartEntry(VnToWide(path, CP_ACP).c_str(), &level, &reason);
    if (error == ERROR_SUCCESS)
        return {};
    const std::string where = VnFromWide(level, CP_ACP);
    if (error == kVnErrorLinkInPath)
        return where + " is a link";
    return where + ": " + (reason.empty() ? "error " + std::to_string(error) : reason);
}
