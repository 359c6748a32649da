#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// A run's private list in the installer folder is marked by "<list>.run" while the run goes on: the
// mark holds the run's process id and the process's creation time. Whether the mark can be deleted
// says nothing: any user who may read the folder can hold it open, and a mark the run's end left
// pending deletion stays while they do.
struct RunMarkRecord
{
    DWORD processId = 0;
    ULONGLONG created = 0;

    bool operator==(const RunMarkRecord&) const = default;
};

// This process's record, and its text in a mark.
RunMarkRecord CurrentRunRecord();
std::string RunMarkText(const RunMarkRecord& record);
std::optional<RunMarkRecord> ParseRunMark(std::string_view text);

enum class RunMarkState
{
    Live,
    Ended,
    // Without a record (earlier engines, or a run between making its mark and writing it): the
    // mark's holder decides.
    Unrecorded,
};

// Whether the process of a record still runs (the same process id with the same creation time).
using RunProcessTest = bool (*)(const RunMarkRecord& record);
bool RunProcessLives(const RunMarkRecord& record);

// Over what opening the mark for reading found: its error (0 when it opened), whether it is pending
// deletion, and its text. A run never keeps its own mark from being read, so a mark that cannot be
// read belongs to a run that ended.
RunMarkState JudgeRunMark(DWORD openError, bool deletePending, std::string_view text,
                          RunProcessTest lives = RunProcessLives);

// The same for a mark on disk; a missing mark is an ended run's.
RunMarkState RunMarkStateOf(const std::string& mark);
