#include "cleanup/ProfileFile.h"

#include "platform/LastError.h"
#include "platform/Path.h"

#include <new>
#include <unordered_set>

namespace VnProfileFile {
namespace {

constexpr DWORD kSectionBufferChars = 32767;
constexpr DWORD kNamesBufferChars = 1024;
// Far beyond any real list; stops the growth on a file that keeps changing under us.
constexpr DWORD kMaxBufferChars = 64u << 20;

// The private-profile readers answer size - 2 when the text did not fit: grow until it does.
template <class Read> DWORD ReadGrowing(DWORD initial, std::string& text, Read read)
{
    for (DWORD size = initial; size <= kMaxBufferChars; size *= 2) {
        try {
            text.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        const DWORD got = read(text.data(), size);
        if (got < size - 2) {
            text.resize(got);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_MORE_DATA;
}

} // namespace

DWORD ReadSection(const std::string& file, const std::string& section, std::string& lines)
{
    return ReadGrowing(kSectionBufferChars, lines, [&](char* buffer, DWORD size) {
        return GetPrivateProfileSectionA(section.c_str(), buffer, size, file.c_str());
    });
}

DWORD ReadSectionNames(const std::string& file, std::string& names)
{
    return ReadGrowing(kNamesBufferChars, names, [&](char* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesA(buffer, size, file.c_str());
    });
}

void Forget(const std::string& file)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

std::string FoldCase(std::string_view text)
{
    std::string folded(text);
    if (!folded.empty())
        CharUpperBuffA(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

} // namespace VnProfileFile

CListFileRewrite::CListFileRewrite(std::string file) : m_file(std::move(file)), m_new(m_file + ".new") {}

CListFileRewrite::~CListFileRewrite()
{
    if (m_replaced)
        return;
    VnProfileFile::Forget(m_new);
    DeleteFileA(m_new.c_str());
}

DWORD CListFileRewrite::Begin()
{
    // A new file left by a process that died is stale: start it again.
    VnProfileFile::Forget(m_new);
    if (!DeleteFileA(m_new.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return VnLastErrorOr(ERROR_ACCESS_DENIED);
    if (!VnPath::Exists(m_file))
        return ERROR_SUCCESS;
    VnProfileFile::Forget(m_file);
    if (!CopyFileA(m_file.c_str(), m_new.c_str(), TRUE))
        return VnLastErrorOr(ERROR_WRITE_FAULT);
    std::string names;
    if (const DWORD error = VnProfileFile::ReadSectionNames(m_new, names))
        return error;
    VnProfileText::ForEachString(names, [&](std::string_view name) {
        m_sections.emplace(VnProfileFile::FoldCase(name), std::nullopt);
        return true;
    });
    return ERROR_SUCCESS;
}

DWORD CListFileRewrite::Change(const std::string& section, const std::vector<VnProfileText::Change>& changes)
{
    const bool exists = m_sections.contains(VnProfileFile::FoldCase(section));
    std::string before;
    if (exists)
        if (const DWORD error = VnProfileFile::ReadSection(m_new, section, before))
            return error;
    const std::vector<std::string> after =
        VnProfileText::ApplyChanges(before, changes, VnProfileFile::FoldCase);
    const std::string text = VnProfileText::JoinLines(after);
    // Withdrawing what is not there writes nothing, and never creates an empty section.
    if (exists ? text.compare(0, before.size(), before) == 0 && text.size() == before.size() + 1
               : after.empty())
        return ERROR_SUCCESS;
    if (!WritePrivateProfileSectionA(section.c_str(), text.c_str(), m_new.c_str()))
        return VnLastErrorOr(ERROR_WRITE_FAULT);
    // As the section reads back: its lines without the buffer's final NUL.
    m_sections[VnProfileFile::FoldCase(section)] = text.substr(0, text.size() - 1);
    m_changed = true;
    return ERROR_SUCCESS;
}

DWORD CListFileRewrite::Replace()
{
    if (!m_changed)
        return ERROR_SUCCESS;
    VnProfileFile::Forget(m_new);
    if (VerifyNewFile() != ERROR_SUCCESS)
        return NoRoomLeft(m_new) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    if (!MoveFileExA(m_new.c_str(), m_file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return VnLastErrorOr(ERROR_WRITE_FAULT);
    m_replaced = true;
    VnProfileFile::Forget(m_file);
    return ERROR_SUCCESS;
}

// A file cut short on a disk with next to no room left was cut by the full disk: a deployment
// tool can act on ERROR_DISK_FULL, where a write fault says nothing.
bool CListFileRewrite::NoRoomLeft(const std::string& file)
{
    constexpr ULONGLONG kNextToNothing = 64 * 1024;
    ULARGE_INTEGER free{};
    const std::string folder(VnPath::Parent(file));
    return GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr) && free.QuadPart < kNextToNothing;
}

// Read from disk (the platform's copy was forgotten): the same sections, each with the text written
// into it or the text it has in the list.
DWORD CListFileRewrite::VerifyNewFile() const
{
    std::string names;
    if (const DWORD error = VnProfileFile::ReadSectionNames(m_new, names))
        return error;
    std::unordered_set<std::string> found;
    bool whole = true;
    VnProfileText::ForEachString(names, [&](std::string_view name) {
        whole = m_sections.contains(*found.insert(VnProfileFile::FoldCase(name)).first);
        return whole;
    });
    if (!whole || found.size() != m_sections.size())
        return ERROR_WRITE_FAULT;
    for (const auto& [folded, written] : m_sections) {
        std::string expected, actual;
        if (!written && VnProfileFile::ReadSection(m_file, folded, expected) != ERROR_SUCCESS)
            return ERROR_WRITE_FAULT;
        if (VnProfileFile::ReadSection(m_new, folded, actual) != ERROR_SUCCESS ||
            actual != (written ? *written : expected))
            return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}
