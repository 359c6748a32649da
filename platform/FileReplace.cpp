/*
 * Replaces a target file with a complete, flushed copy of a source. VnReplaceWithCopy picks a
 * random name beside the target, and WriteCopy creates that name exclusively with a fixed
 * descriptor. CopyContents and VnCopyBytes then fill the copy, and a single move puts it over the
 * target. If the move or the copy fails, the copy is deleted. When the random name already exists,
 * the file there was not made by this call and is left as it is.
 */
#include "platform/FileReplace.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/SecureRandom.h"
#include "platform/SecurityAttributes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kChunk = 64 * 1024;

const char* FileSddl(VnFolderReaders readers)
{
    return readers == VnFolderReaders::Users ? "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)"
                                             : "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
}

bool RandomCopyName(const char* target, std::string& copy)
{
    unsigned char random[8];
    if (!VnSecureRandom(random, sizeof(random)))
        return false;
    char hex[sizeof(random) * 2 + 1];
    for (size_t i = 0; i < sizeof(random); ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    // A target "C:\e\a.dll" gets a copy such as "C:\e\a.dll." followed by 16 hex digits and
    // ".vnnew", two digits per random byte.
    copy = std::string(target) + "." + hex + ".vnnew";
    return true;
}

DWORD CopyContents(HANDLE from, HANDLE to)
{
    if (const DWORD error = VnCopyBytes(from, to))
        return error;
    FILETIME created{}, accessed{}, changed{};
    if (GetFileTime(from, &created, &accessed, &changed))
        SetFileTime(to, nullptr, nullptr, &changed);
    // The flush comes before the move, so the target is never replaced by data that has not yet
    // reached the disk.
    return FlushFileBuffers(to) ? ERROR_SUCCESS : VnLastErrorOr(ERROR_WRITE_FAULT);
}

// The copy is made new, with its list, in the call that creates it.
DWORD WriteCopy(const char* source, const std::string& copy, VnFolderReaders readers)
{
    CHandle from(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!from.Valid())
        return VnLastErrorOr(ERROR_FILE_NOT_FOUND);
    CVnSecurityAttributes security(FileSddl(readers));
    if (!security.Get())
        return security.Error();
    // CREATE_NEW fails when the name exists, and sharing 0 keeps anyone else from opening the copy
    // while it is written.
    CHandle to(CreateFileA(copy.c_str(), GENERIC_WRITE, 0, security.Get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (!to.Valid())
        return VnLastErrorOr(ERROR_FILE_EXISTS);
    return CopyContents(from.Get(), to.Get());
}

} // namespace

DWORD VnCopyBytes(HANDLE from, HANDLE to)
{
    std::vector<BYTE> chunk(kChunk);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, chunk.data(), kChunk, &read, nullptr))
            return VnLastErrorOr(ERROR_READ_FAULT);
        if (read == 0)
            return ERROR_SUCCESS;
        DWORD written = 0;
        // A short write counts as a failure just as a failed one does.
        if (!WriteFile(to, chunk.data(), read, &written, nullptr) || written != read)
            return VnLastErrorOr(ERROR_WRITE_FAULT);
    }
}

DWORD VnReplaceWithCopy(const char* source, const char* target, VnFolderReaders readers)
{
    if (!source || !*source || !target || !*target)
        return ERROR_INVALID_PARAMETER;
    std::string copy;
    if (!RandomCopyName(target, copy))
        return VnLastErrorOr(ERROR_GEN_FAILURE);
    DWORD error = WriteCopy(source, copy, readers);
    // The name was taken by someone else's file, so that file is not deleted.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return error;
    if (error == ERROR_SUCCESS) {
        // Clears a read-only attribute that would keep the move from replacing the target.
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
