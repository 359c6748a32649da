#include "cleanup/ProfileFile.h"

#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <cstring>

#include <new>
#include <optional>
#include <string_view>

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

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
// The pauses double up to this: 2.5 s in all.
constexpr DWORD kLongestRenamePauseMs = 1280;
// Far beyond any real list.
constexpr LONGLONG kMaxListBytes = 256ll << 20;
constexpr std::string_view kSetAsideSuffix = ".unreadable";
// Copies of a list set aside under one name; far beyond what a list meets.
constexpr int kSetAsideNames = 100;

DWORD ReadAll(HANDLE file, std::string& text)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return VnLastErrorOr(ERROR_READ_FAULT);
    if (size.QuadPart > kMaxListBytes)
        return ERROR_MORE_DATA;
    try {
        text.assign(static_cast<size_t>(size.QuadPart), '\0');
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD read = 0;
    if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
        return VnLastErrorOr(ERROR_READ_FAULT);
    text.resize(read);
    return ERROR_SUCCESS;
}

DWORD ReadWhole(const std::string& path, std::string& text)
{
    CHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return VnLastErrorOr(ERROR_OPEN_FAILED);
    return ReadAll(file.Get(), text);
}

bool IsUtf16(std::string_view mark)
{
    return mark == kUtf16Mark || mark == kUtf16BigMark;
}

std::wstring WideOf(std::string_view bytes, bool bigEndian)
{
    std::wstring wide(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        wide[i] = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return wide;
}

// The white space the private-profile functions trim from a line.
constexpr wchar_t kProfileSpaces[] = L" \t\n\v\f\r\x1a";

bool OpensSection(std::wstring_view line)
{
    const size_t start = line.find_first_not_of(kProfileSpaces);
    return start != std::wstring_view::npos && line[start] == L'[' &&
           line.find(L']', start) != std::wstring_view::npos;
}

// A list a hand edit saved in UTF-16 reads as the ANSI private-profile functions hand it back: in the
// system's code page. A line with text that has no place there is left out, and so is every line of a
// section whose name has such text: the list is written back from this reading, and an item with '?'
// in it would name other files (a wildcard, to the deletion). The lines left out, as far as the code
// page shows them, go to leftOut.
std::string FromUtf16(std::string_view bytes, bool bigEndian, std::vector<std::string>& leftOut)
{
    const std::wstring wide = WideOf(bytes, bigEndian);
    std::string narrow;
    bool sectionLeftOut = false;
    for (std::wstring_view rest(wide); !rest.empty();) {
        const size_t end = std::min(rest.find_first_of(L"\r\n"), rest.size());
        const std::wstring_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.find_first_not_of(kProfileSpaces) == std::wstring_view::npos)
            continue;
        std::string text = VnFromWide(line, CP_ACP);
        const bool converts = VnToWide(text, CP_ACP) == line;
        if (OpensSection(line))
            sectionLeftOut = !converts;
        if (converts && !sectionLeftOut)
            narrow += text + "\r\n";
        else
            leftOut.push_back(std::move(text));
    }
    return narrow;
}

// Written back in the encoding the list came in, as the private-profile functions keep it.
std::string ToUtf16(std::string_view mark, std::string_view text)
{
    const std::wstring wide = VnToWide(text, CP_ACP);
    const bool bigEndian = mark == kUtf16BigMark;
    std::string bytes(mark);
    bytes.reserve(mark.size() + wide.size() * 2);
    for (const wchar_t c : wide) {
        const auto high = static_cast<char>((c >> 8) & 0xFF);
        const auto low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The list as it was, kept beside it before lines are left out of it: in "<list>.unreadable", or the
// first of "<list>.unreadable2" and on that is free or holds these very bytes already (a list read
// again before it was written anew).
DWORD SetAside(const std::string& path, const std::string& bytes, std::string& copy)
{
    for (int number = 1; number <= kSetAsideNames; ++number) {
        copy = path + std::string(kSetAsideSuffix) + (number > 1 ? std::to_string(number) : std::string());
        std::string kept;
        if (!VnPath::Exists(copy))
            return CopyFileA(path.c_str(), copy.c_str(), TRUE) ? ERROR_SUCCESS
                                                               : VnLastErrorOr(ERROR_WRITE_FAULT);
        if (ReadWhole(copy, kept) == ERROR_SUCCESS && kept == bytes)
            return ERROR_SUCCESS;
    }
    return ERROR_FILE_EXISTS;
}

// The list's sections, and the byte order mark it starts with; none when there is no list. leftOut
// tells whether lines of a UTF-16 list were left out (and the list set aside).
DWORD ReadParsed(const std::string& path, const CLogger& log, std::string& mark,
                 std::vector<VnProfileText::ListSection>& sections, bool& leftOut)
{
    std::string text;
    if (VnPath::Exists(path))
        if (const DWORD error = ReadWhole(path, text))
            return error;
    try {
        if (!text.starts_with(kUtf16Mark) && !text.starts_with(kUtf16BigMark)) {
            mark = text.starts_with(kUtf8Mark) ? kUtf8Mark : std::string_view();
            sections = VnProfileText::ParseList(std::string_view(text).substr(mark.size()));
            return ERROR_SUCCESS;
        }
        mark = text.substr(0, kUtf16Mark.size());
        std::vector<std::string> lines;
        const std::string narrow =
            FromUtf16(std::string_view(text).substr(mark.size()), mark == kUtf16BigMark, lines);
        leftOut = !lines.empty();
        if (leftOut) {
            std::string copy;
            if (const DWORD error = SetAside(path, text, copy)) {
                log.Error("..%s holds text outside the system's code page, and could not be kept in %s. "
                          "Error: %lu. It is not read",
                          path.c_str(), copy.c_str(), error);
                return error;
            }
            for (const std::string& line : lines)
                log.Error(
                    "..The line \"%s\" of %s has text outside the system's code page. It is not carried "
                    "out; the list as it was is kept in %s",
                    line.c_str(), path.c_str(), copy.c_str());
        }
        sections = VnProfileText::ParseList(narrow);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD VnProfileFile::ReadList(const std::string& file,
                              std::vector<std::pair<std::string, std::string>>& sections, const CLogger& log)
{
    std::string mark;
    std::vector<VnProfileText::ListSection> parsed;
    bool leftOut = false;
    if (const DWORD error = ReadParsed(file, log, mark, parsed, leftOut))
        return error;
    // A name given twice reads as its first section each time.
    std::unordered_map<std::string, const VnProfileText::ListSection*> first;
    try {
        for (const VnProfileText::ListSection& section : parsed)
            if (!section.name.empty())
                sections.emplace_back(section.name,
                                      VnProfileText::SectionLines(
                                          *first.emplace(FoldCase(section.name), &section).first->second));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

CListFileRewrite::CListFileRewrite(std::string file, CLogger log)
    : m_file(std::move(file)), m_new(m_file + ".new"), m_log(std::move(log))
{
}

CListFileRewrite::~CListFileRewrite()
{
    m_newHandle.Reset();
    if (m_made && !m_replaced)
        DeleteFileA(m_new.c_str());
}

DWORD CListFileRewrite::Begin()
{
    // A new file left by a process that died is stale: start it again, in a file this process made.
    if (!DeleteFileA(m_new.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return VnLastErrorOr(ERROR_ACCESS_DENIED);
    m_newHandle.Reset(
        CreateFileA(m_new.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_newHandle)
        return VnLastErrorOr(ERROR_WRITE_FAULT);
    m_made = true;
    // Lines left out are gone from the list only once it is written anew: they are kept aside by now.
    if (const DWORD error = ReadParsed(m_file, m_log, m_mark, m_sections, m_changed))
        return error;
    try {
        for (size_t at = 0; at < m_sections.size(); ++at)
            if (!m_sections[at].name.empty())
                m_where[VnProfileFile::FoldCase(m_sections[at].name)].push_back(at);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

std::vector<std::string> CListFileRewrite::SectionNames() const
{
    std::vector<std::string> names;
    for (const VnProfileText::ListSection& section : m_sections)
        if (!section.name.empty())
            names.push_back(section.name);
    return names;
}

std::string CListFileRewrite::Lines(const std::string& section) const
{
    const auto found = m_where.find(VnProfileFile::FoldCase(section));
    return found == m_where.end() ? std::string()
                                  : VnProfileText::SectionLines(m_sections[found->second.front()]);
}

DWORD CListFileRewrite::Change(const std::string& section, const std::vector<VnProfileText::Change>& changes)
{
    const std::string folded = VnProfileFile::FoldCase(section);
    const auto found = m_where.find(folded);
    const std::string before = Lines(section);
    const std::vector<std::string> after =
        VnProfileText::ApplyChanges(before, changes, VnProfileFile::FoldCase);
    const std::string text = VnProfileText::JoinLines(after);
    // Withdrawing what is not there writes nothing, and never creates an empty section.
    if (found != m_where.end()
            ? text.compare(0, before.size(), before) == 0 && text.size() == before.size() + 1
            : after.empty())
        return ERROR_SUCCESS;
    // What the private-profile functions would write, and what they would read back from it.
    VnProfileText::ListSection written{section, VnProfileText::KeysOf(text)};
    const std::vector<VnProfileText::ListSection> readBack =
        VnProfileText::ParseList(VnProfileText::WriteList({written}));
    if (readBack.size() != 2 || VnProfileFile::FoldCase(readBack[1].name) != folded ||
        VnProfileText::SectionLines(readBack[1]) != text.substr(0, text.size() - 1))
        return ERROR_WRITE_FAULT;
    if (found == m_where.end()) {
        m_where[folded].push_back(m_sections.size());
        m_sections.push_back(std::move(written));
    } else {
        // The section's text replaces that of every section of its name, and goes into the first.
        for (size_t at : found->second)
            m_sections[at].keys.clear();
        m_sections[found->second.front()].keys = std::move(written.keys);
    }
    m_changed = true;
    return ERROR_SUCCESS;
}

DWORD CListFileRewrite::Replace()
{
    if (!m_changed)
        return ERROR_SUCCESS;
    const std::string text = VnProfileText::WriteList(m_sections);
    if (WriteNewFile(IsUtf16(m_mark) ? ToUtf16(m_mark, text) : m_mark + text) != ERROR_SUCCESS)
        return NoRoomLeft(m_new) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    if (const DWORD error = RenameIntoPlace())
        return error;
    m_replaced = true;
    m_newHandle.Reset();
    VnProfileFile::Forget(m_file);
    return ERROR_SUCCESS;
}

// Renamed through the handle that wrote it, then flushed: the list is the whole old one or the whole
// new one at every moment.
DWORD CListFileRewrite::RenameIntoPlace() const
{
    const std::optional<std::wstring> target = VnTryToWide(m_file, CP_ACP);
    if (!target)
        return ERROR_NO_UNICODE_TRANSLATION;
    const size_t bytes = sizeof(FILE_RENAME_INFO) + target->size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(target->size() * sizeof(wchar_t));
    memcpy(rename->FileName, target->c_str(), rename->FileNameLength);
    // A process that sets the folder's access lists opens the list for a moment, and a list that is
    // open cannot be replaced: a short wait outlasts it, one that keeps it open fails the rename.
    DWORD error = ERROR_SUCCESS;
    for (DWORD pause = 10; pause <= kLongestRenamePauseMs; pause *= 2) {
        if (SetFileInformationByHandle(m_newHandle.Get(), FileRenameInfo, rename,
                                       static_cast<DWORD>(bytes))) {
            FlushFileBuffers(m_newHandle.Get());
            return ERROR_SUCCESS;
        }
        error = VnLastErrorOr(ERROR_WRITE_FAULT);
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            break;
        Sleep(pause);
    }
    return error;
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

// Written through a handle, which reports a short write (the private-profile functions do not), and
// flushed before it takes the list's place.
DWORD CListFileRewrite::WriteNewFile(const std::string& text) const
{
    DWORD written = 0;
    if (!WriteFile(m_newHandle.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(m_newHandle.Get()))
        return VnLastErrorOr(ERROR_WRITE_FAULT);
    return ERROR_SUCCESS;
}
