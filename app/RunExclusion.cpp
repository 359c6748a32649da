/*
 * Keeps runs from overlapping with named global mutexes: a wait for the cleanup run, and one mutex
 * per product AppID held by CProductRun. A run that takes a product's mutex adds its name to
 * VNINST_HELD_RUNS in its environment. Engine runs it starts afterwards inherit that environment,
 * find the name, and go on under the parent's hold instead of waiting on it. Acquire must
 * therefore come before any such child is started.
 */
#include "app/RunExclusion.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace {

// The holds of this process and of the engine runs that started it, separated by '|'.
constexpr const char* kHeldRunsVariable = "VNINST_HELD_RUNS";
constexpr char kSeparator = '|';

// A kernel object name has no backslash after its namespace, and AppIDs differ in case only by accident.
std::string ProductMutexName(std::string appId)
{
    // Each byte is upper-cased and backslashes become '_': "{ab\cd}" gives
    // "Global\VnInstProduct_{AB_CD}". The cut at 259 characters leaves 238 for the AppID, so
    // AppIDs alike that far share one name.
    std::transform(appId.begin(), appId.end(), appId.begin(),
                   [](unsigned char c) { return c == '\\' ? '_' : static_cast<char>(std::toupper(c)); });
    return ("Global\\VnInstProduct_" + appId).substr(0, MAX_PATH - 1);
}

std::string HeldRuns()
{
    // The first call returns the size needed with its terminator, or 0 when the variable is unset.
    // Zero leaves a one-byte buffer and an empty result, and a value that grew between the two
    // calls also yields empty.
    std::vector<char> value(GetEnvironmentVariableA(kHeldRunsVariable, nullptr, 0) + 1);
    const DWORD length =
        GetEnvironmentVariableA(kHeldRunsVariable, value.data(), static_cast<DWORD>(value.size()));
    return length < value.size() ? std::string(value.data(), length) : std::string();
}

bool HeldByParent(const std::string& held, const std::string& name)
{
    std::string_view rest = held;
    while (!rest.empty()) {
        // A segment without a trailing '|' ends at the end of the string. Matching is exact and
        // case-sensitive, which the upper-cased names allow: "A|B" finds "B" on the second pass.
        const size_t end = std::min(rest.find(kSeparator), rest.size());
        if (rest.substr(0, end) == name)
            return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

} // namespace

DWORD VnWaitForCleanUpRun(const CLogger& log)
{
    // held is local, so waiting is all this does; only a timeout stops the run.
    const CCleanUpMutex held(log, "runs", "waiting for a cleanup run in progress");
    if (held.Error() != ERROR_TIMEOUT)
        return ERROR_SUCCESS;
    log.Critical("A cleanup run held the cleanup list past the wait. Nothing was done; run this again later");
    return ERROR_INSTALL_ALREADY_RUNNING;
}

DWORD CProductRun::Acquire(const CLogger& log, const std::string& appId, CleanUpMutexWait wait)
{
    if (appId.empty())
        return ERROR_SUCCESS;
    const std::string name = ProductMutexName(appId);
    const std::string held = HeldRuns();
    if (HeldByParent(held, name)) {
        log.Detail("..The engine run that started this one holds the runs of AppID %s", appId.c_str());
        return ERROR_SUCCESS;
    }
    m_mutex.emplace(log, "the runs of this product", "running this product", wait,
                    std::vector<std::string>{name});
    if (m_mutex->Owned()) {
        // An empty list becomes the name itself; otherwise "A" becomes "A|B".
        SetEnvironmentVariableA(kHeldRunsVariable, (held.empty() ? name : held + kSeparator + name).c_str());
        return ERROR_SUCCESS;
    }
    // Any failure other than a timeout lets the run go on without the hold.
    if (m_mutex->Error() != ERROR_TIMEOUT)
        return ERROR_SUCCESS;
    log.Critical("Another run of AppID %s held on past the wait. Nothing was done; run this again later",
                 appId.c_str());
    return ERROR_INSTALL_ALREADY_RUNNING;
}
