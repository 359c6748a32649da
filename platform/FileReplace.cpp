#include "platform/FileReplace.h"

#include "platform/Handles.h"
#include "platform/LastError.h"

#include <string>

namespace {

DWORD Flush(const std::string& path)
{
    CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file || !FlushFileBuffers(file.Get()))
        return VnLastErrorOr(ERROR_WRITE_FAULT);
    return ERROR_SUCCESS;
}

} // namespace

DWORD VnReplaceWithCopy(const char* source, const char* target)
{
    if (!source || !*source || !target || !*target)
        return ERROR_INVALID_PARAMETER;
    const std::string copy = std::string(target) + ".vnnew";
    DWORD error = ERROR_SUCCESS;
    if (!CopyFileA(source, copy.c_str(), FALSE))
        error = VnLastErrorOr(ERROR_WRITE_FAULT);
    else if ((error = Flush(copy)) == ERROR_SUCCESS) {
        SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
        if (!MoveFileExA(copy.c_str(), target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = VnLastErrorOr(ERROR_WRITE_FAULT);
    }
    if (error != ERROR_SUCCESS) {
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(copy.c_str());
    }
    return error;
}
