/*
 * Builds one text line per report: a 12-hour time stamp, the level name, the bracketed fields that
 * the option bits select, and then the message. Each part ends in '$', and long texts are cut to
 * fixed widths.
 */
#include "log/framework/LogBuilder.h"

#include "log/framework/LogConfig.h"

namespace ETWLogging {

namespace {

// The widths that fields are cut to; shorter texts are not padded.
constexpr size_t kProductChars = 15;
constexpr size_t kFileChars = 20;
constexpr size_t kFunctionChars = 40;

std::wstring_view Cut(std::wstring_view text, size_t chars)
{
    return text.substr(0, chars);
}

std::wstring_view WithoutFolders(std::wstring_view path)
{
    // Both backslash and slash count as separators, so "src\log/Main.cpp" gives "Main.cpp".
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// A number right-aligned in a field of at least width characters.
std::wstring Number(long long value, size_t width, wchar_t pad)
{
    // For example, Number(42, 5, ' ') gives "   42"; a value wider than the field is kept whole.
    std::wstring digits = std::to_wstring(value);
    return digits.size() < width ? std::wstring(width - digits.size(), pad) + digits : digits;
}

std::wstring Stamp(const SLogTime& t)
{
    // 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    unsigned hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
    // Width 1 for the year means it is never padded.
    return Number(t.month, 2, L'0') + L'/' + Number(t.day, 2, L'0') + L'/' + Number(t.year, 1, L'0') + L' ' +
           Number(hour, 2, L'0') + L':' + Number(t.minute, 2, L'0') + L':' + Number(t.second, 2, L'0') +
           (t.hour < 12 ? L" AM$" : L" PM$");
}

void AddField(std::wstring* line, std::wstring_view text)
{
    *line += L" [";
    *line += text;
    *line += L"]$";
}

} // namespace

const wchar_t* CDefaultLogBuilder::LevelName(uint32_t level)
{
    static const wchar_t* const kNames[] = {L"Normal", L"Warning",  L"Information",
                                            L"Error",  L"Critical", L"Information"};
    // Indexed by level - 1; both 3 and 6 read "Information".
    return level >= 1 && level <= 6 ? kNames[level - 1] : nullptr;
}

bool CDefaultLogBuilder::BuildLine(const SLogLineFields& f, std::wstring* line)
{
    const wchar_t* level = LevelName(f.level);
    if (!level)
        return false;
    *line = Stamp(f.time) + L" -- (" + level + L")$";
    if ((f.options & kOptionProduct) && !f.product.empty())
        AddField(line, Cut(f.product, kProductChars));
    if (f.options & kOptionProcessThread)
        AddField(line, L"PID:" + Number(f.processId, 5, L' ') + L" TID:" + Number(f.threadId, 5, L' '));
    std::wstring_view file = WithoutFolders(f.file);
    // Tested after the folders are dropped, so a path that ends in a separator leaves the field
    // out.
    if ((f.options & kOptionSource) && !file.empty())
        AddField(line, std::wstring(Cut(file, kFileChars)) + L':' + Number(f.line, 5, L' '));
    if ((f.options & kOptionFunction) && !f.function.empty())
        AddField(line, std::wstring(Cut(f.function, kFunctionChars)) + L"()");
    *line += L' ';
    *line += f.message;
    // A message that already ends in a line feed keeps its own ending; any other message, empty
    // ones included, gets CRLF.
    if (f.message.empty() || f.message.back() != L'\n')
        *line += L"\r\n";
    return true;
}

} // namespace ETWLogging
