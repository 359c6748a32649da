#pragma once
// The failure actions of a service as the extra lines of its section change them: the decision,
// apart from the service manager. Script text, so this stays free of <windows.h>.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The action types of the service manager (SC_ACTION_TYPE).
enum VnRecoveryActionType : std::uint32_t
{
    VN_ACTION_NONE = 0,
    VN_ACTION_RESTART = 1,
    VN_ACTION_REBOOT = 2,
    VN_ACTION_RUN_COMMAND = 3,
};

struct VnRecoveryAction
{
    std::uint32_t type = VN_ACTION_NONE;
    std::uint32_t delay = 0;
};

// What a line writes. The lines address the first, second and later failures, so the record always
// holds three actions: a service with fewer gets none-actions after its own.
struct VnRecoveryRecord
{
    std::uint32_t resetPeriod = 0;
    std::array<VnRecoveryAction, 3> actions{};
    // How many of the three the service had.
    size_t existing = 0;
    // An action restarts the computer: the write needs the shutdown privilege.
    bool reboot = false;
    // None leaves the service's command as it is.
    std::optional<std::string> command;
};

// The record read from the service: its first three actions, the reboot mark when any of its actions
// restarts the computer.
VnRecoveryRecord VnRecoveryFromService(std::uint32_t resetPeriod, const VnRecoveryAction* actions,
                                       size_t count);

// The key of an extra line, compared without regard to case.
enum class VnServiceLineKind
{
    Failures,
    ProgramsToRun,
    ResetFailCount,
    RestartDelay,
    Description,
    CommandLine,
    Unsupported,
};
VnServiceLineKind VnClassifyServiceLine(std::string_view key);

enum class VnRecoveryOutcome
{
    Changed,
    // FAILURES: a missing action type, or one that is not 0 to 3.
    MissingAction,
    BadActionType,
    // PROGRAMSTORUN, RESETFAILCOUNTAFTERDAYS, RESTARTSERVICEAFTERMINUTES: a field the line lacks.
    MissingField,
    // The command does not fit the service manager's 260-byte buffer (the terminating zero included).
    CommandTooLong,
    // Days or minutes that are negative or give more than 32 bits of seconds or milliseconds.
    OutOfRange,
};

// Fields 1 to 3 of a line: none for a field the line does not have, empty text for an empty one.
using VnServiceLineFields = std::array<std::optional<std::string>, 3>;

// Applies a line of failure actions (FAILURES, PROGRAMSTORUN, RESETFAILCOUNTAFTERDAYS,
// RESTARTSERVICEAFTERMINUTES); the record is changed only when the result is Changed.
VnRecoveryOutcome VnApplyRecoveryLine(VnServiceLineKind kind, const VnServiceLineFields& fields,
                                      VnRecoveryRecord& record);

// The delay of new actions of a service that had none, and the command buffer's size.
constexpr std::uint32_t kVnDefaultActionDelay = 60000;
constexpr size_t kVnRecoveryCommandBytes = 260;
