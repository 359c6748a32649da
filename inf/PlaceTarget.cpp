#include "inf/InfFile.h"
#include "platform/FolderWalk.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Why a file at a product's name is not the engine's to write into or to keep: another account owns it
// or others may write it (a copy over it keeps its owner and list, and a version comparison may keep
// it whole), or it has a second name (what is written reaches the file behind that name too). Empty
// when it is the engine's.
std::string ForeignFileRefusal(HANDLE file, const std::wstring& path)
{
    if (VnNameCount(file) > 1)
        return "it has a second name";
    return VnJudgeHeldItem(file, path, VnWriteScope::Contents).Why();
}

} // namespace

DWORD CInfFile::_PrepareTarget(const std::string& path)
{
    return _ClearForeignTarget(path, _JournalCopyTarget(path));
}

DWORD CInfFile::_ClearForeignTarget(const std::string& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return attributes;
    const std::wstring wide = VnToWide(path, CP_ACP);
    CHandle file;
    DWORD error = VnOpenItem(wide, READ_CONTROL | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             kShareAll, file);
    // Held open by someone without delete sharing: judged all the same, and then it cannot go.
    if (error != ERROR_SUCCESS && VnOpenItem(wide, READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, file))
        return attributes;
    const std::string why = ForeignFileRefusal(file.Get(), wide);
    if (why.empty())
        return attributes;
    if (error == ERROR_SUCCESS && (error = VnDeleteThrough(file.Get())) == ERROR_SUCCESS) {
        m_log.Warning("..%s is deleted before the product's file takes its place: %s", path.c_str(),
                      why.c_str());
        // What arrives now is the run's own, taken back if the run fails.
        m_journal.FileCreated(path);
        return INVALID_FILE_ATTRIBUTES;
    }
    m_log.Error("..%s is not the product's file (%s) and cannot be deleted (Error: %d): it is not replaced",
                path.c_str(), why.c_str(), static_cast<int>(error));
    SetResult(VNINF_FAILURE);
    return attributes;
}
