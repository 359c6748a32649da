/*
 * Opens a file and then checks what the open handle refers to, so the checks apply to the file
 * that will actually be used. Reparse points are opened as themselves. The handle is dropped when
 * the file is a link, has another name or fails the owner judgement, and error tells which case it
 * was.
 */
#include "platform/OwnFile.h"

#include "platform/FolderWalk.h"
#include "platform/LastError.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

CHandle VnOpenOwnFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                      DWORD& error)
{
    error = ERROR_SUCCESS;
    // READ_CONTROL lets the owner be read through the handle. FILE_FLAG_OPEN_REPARSE_POINT opens a
    // link itself instead of its target.
    CHandle file(CreateFileA(path, access | READ_CONTROL, share, nullptr, disposition,
                             attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        error = VnLastErrorOr(ERROR_OPEN_FAILED);
        return file;
    }
    const DWORD own = VnAttributesOf(file.Get());
    if (own == INVALID_FILE_ATTRIBUTES) {
        error = VnLastErrorOr(ERROR_CANT_ACCESS_FILE);
        return CHandle();
    }
    // Exactly one name is required; the error is set directly because no system call failed here.
    if ((own & FILE_ATTRIBUTE_REPARSE_POINT) || VnNameCount(file.Get()) != 1) {
        error = ERROR_CANT_ACCESS_FILE;
        return CHandle();
    }
    // The owner check comes last, after the handle is known to be a plain file with a single name.
    if (!VnJudgeHeldOwner(file.Get(), VnToWide(path, CP_ACP)).Allowed()) {
        error = ERROR_INVALID_OWNER;
        return CHandle();
    }
    return file;
}
