/*
 * Writes and judges run marks. CurrentRunRecord takes this process's id and creation time,
 * RunMarkText writes them as the mark's text, and ParseRunMark reads that text back.
 * RunMarkStateOf opens a mark on disk, reads its text and whether it is pending deletion, and
 * passes both to JudgeRunMark. JudgeRunMark then asks RunProcessLives, or a test given in its
 * place, whether the recorded process still runs. A process must match on both id and creation
 * time, so a later process that reuses the id is not taken for the run.
 */
#include "cleanup/RunMark.h"

#include "platform/Handles.h"

#include <charconv>

namespace {

// "<process id> <creation time>" in decimal; a mark is never longer.
constexpr DWORD kMarkRoom = 64;

// Joins the two 32-bit halves into the 64-bit count that a record's created field holds. High 0x1
// with low 0x2 gives 0x100000002.
ULONGLONG Ticks(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

template <class Number> bool ReadNumber(std::string_view& text, Number& number)
{
    // A sign, a leading space or a number too big for Number fails here. Characters after the
    // digits stay in text for the caller.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

} // namespace

RunMarkRecord CurrentRunRecord()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return {GetCurrentProcessId(), Ticks(created)};
}

std::string RunMarkText(const RunMarkRecord& record)
{
    return std::to_string(record.processId) + " " + std::to_string(record.created);
}

std::optional<RunMarkRecord> ParseRunMark(std::string_view text)
{
    RunMarkRecord record;
    // Exactly one space must follow the process id. "1234 5678" gives id 1234 and created 5678,
    // while "1234" and "1234x5" both fail.
    if (!ReadNumber(text, record.processId) || text.empty() || text.front() != ' ')
        return std::nullopt;
    text.remove_prefix(1);
    // Nothing may follow the creation time, so a trailing newline or a second space fails. A
    // process id of 0 counts as no record.
    if (!ReadNumber(text, record.created) || !text.empty() || record.processId == 0)
        return std::nullopt;
    return record;
}

// A process that cannot be asked (a protected one) counts as the run: it is left alone.
bool RunProcessLives(const RunMarkRecord& record)
{
    CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.processId));
    // ERROR_INVALID_PARAMETER means no process has that id, so the run ended. Any other failure,
    // such as access denied, counts as live.
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exitCode = 0;
    if (!GetProcessTimes(process.Get(), &created, &exited, &kernel, &user) ||
        !GetExitCodeProcess(process.Get(), &exitCode))
        return true;
    return Ticks(created) == record.created && exitCode == STILL_ACTIVE;
}

RunMarkState JudgeRunMark(DWORD openError, bool deletePending, std::string_view text, RunProcessTest lives)
{
    // Not opening and pending deletion are checked before the text, which is then empty.
    if (openError != ERROR_SUCCESS || deletePending)
        return RunMarkState::Ended;
    const std::optional<RunMarkRecord> record = ParseRunMark(text);
    // Empty or malformed text, such as a mark made but not yet written, is left to the caller.
    if (!record)
        return RunMarkState::Unrecorded;
    return lives(*record) ? RunMarkState::Live : RunMarkState::Ended;
}

RunMarkState RunMarkStateOf(const std::string& mark)
{
    // The three share modes let the open succeed while the run holds the mark or it waits for
    // deletion. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target.
    CHandle file(CreateFileA(mark.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return JudgeRunMark(GetLastError(), false, {});
    FILE_STANDARD_INFO standard{};
    // A failed query counts as not pending.
    const bool pending =
        GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &standard, sizeof(standard)) &&
        standard.DeletePending;
    char text[kMarkRoom];
    DWORD read = 0;
    // A failed read leaves empty text, which is judged Unrecorded.
    if (!ReadFile(file.Get(), text, sizeof(text), &read, nullptr))
        read = 0;
    return JudgeRunMark(ERROR_SUCCESS, pending, std::string_view(text, read));
}
