#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Where a run's time goes, always measured: a support engineer reading one slow customer's full log
// sees the same breakdown the benchmark prints. Each thread is in one step at a time; a step entered inside
// another pauses it, so the steps add up to no more than the run and the rest is "other".
// Free of <windows.h>: the log reader shares the names.
enum class VnStep : unsigned
{
    Unpacking,
    Checking,
    Versions,
    Folders,
    Copying,
    List,
    Logging,
    Other,
};

inline constexpr unsigned kVnStepCount = 8;
inline constexpr std::string_view kVnStepNames[kVnStepCount] = {
    "unpacking", "checking", "versions", "folders", "copying", "list", "logging", "other"};
// The summary line: "Time by step: total 9.321 s; unpacking 2.231 s (1); ...", each step with the
// times it was entered.
inline constexpr char kVnStepSummary[] = "Time by step: ";

// Counts the time of the current thread against step until it ends.
class CVnStepScope
{
public:
    explicit CVnStepScope(VnStep step);
    ~CVnStepScope();
    CVnStepScope(const CVnStepScope&) = delete;
    CVnStepScope& operator=(const CVnStepScope&) = delete;

private:
    VnStep m_outer;
};

// The run so far, from the first step any thread entered, as the summary line's text.
std::string VnStepSummary();
