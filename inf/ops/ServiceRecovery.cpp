/*
 * Turns one extra line of a service section into a change of a VnRecoveryRecord, with no service
 * manager calls. VnClassifyServiceLine maps the key, VnRecoveryFromService builds the record from
 * the service's current actions, and VnApplyRecoveryLine hands the line to one apply helper per
 * kind. Each helper checks its fields first and writes the record only when it returns Changed.
 */
#include "inf/ops/ServiceRecovery.h"

#include "inf/ops/ServiceDefinition.h"

#include <algorithm>
#include <limits>

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Folds only ASCII A to Z, so any other letter must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

bool Missing(const std::optional<std::string>& field)
{
    return !field || field->empty();
}

// count × unit as 32 bits; none when negative or too large.
std::optional<std::uint32_t> Scaled(const std::string& text, std::uint32_t unit)
{
    // Read as 64 bits so the product cannot wrap before the check: 49710 days give 4,294,944,000
    // seconds and pass, 49711 give 4,295,030,400 and are refused.
    std::int64_t count = VnReadScriptNumber(text).value;
    if (count < 0 || count * unit > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(count * unit);
}

VnRecoveryOutcome ApplyFailures(const VnServiceLineFields& fields, VnRecoveryRecord& record)
{
    // The new actions are built apart from the record, so an error at any position returns with
    // the record untouched.
    std::array<VnRecoveryAction, 3> actions{};
    bool reboot = record.reboot;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (Missing(fields[i]))
            return VnRecoveryOutcome::MissingAction;
        std::int32_t type = VnReadScriptNumber(*fields[i]).value;
        if (type < 0 || type > static_cast<std::int32_t>(VN_ACTION_RUN_COMMAND))
            return VnRecoveryOutcome::BadActionType;
        actions[i].type = static_cast<std::uint32_t>(type);
        // A position the service had keeps its delay.
        actions[i].delay = i < record.existing ? record.actions[i].delay : kVnDefaultActionDelay;
        reboot = reboot || type == VN_ACTION_REBOOT;
    }
    record.actions = actions;
    record.reboot = reboot;
    return VnRecoveryOutcome::Changed;
}

VnRecoveryOutcome ApplyProgramsToRun(const VnServiceLineFields& fields, VnRecoveryRecord& record)
{
    if (Missing(fields[0]) || !fields[1] || !fields[2])
        return VnRecoveryOutcome::MissingField;
    // Program and arguments are joined by one blank even when the arguments are empty; only a
    // third field of exactly 1 adds /fail=%1%.
    std::string command = *fields[0] + " " + *fields[1];
    if (EqualsIgnoringCase(*fields[2], "1"))
        command += " /fail=%1%";
    // The limit counts the terminating zero, so at most 259 characters pass.
    if (command.size() >= kVnRecoveryCommandBytes)
        return VnRecoveryOutcome::CommandTooLong;
    record.command = std::move(command);
    return VnRecoveryOutcome::Changed;
}

VnRecoveryOutcome ApplyResetFailCount(const VnServiceLineFields& fields, VnRecoveryRecord& record)
{
    if (Missing(fields[0]))
        return VnRecoveryOutcome::MissingField;
    std::optional<std::uint32_t> seconds = Scaled(*fields[0], 86400);
    if (!seconds)
        return VnRecoveryOutcome::OutOfRange;
    record.resetPeriod = *seconds;
    return VnRecoveryOutcome::Changed;
}

VnRecoveryOutcome ApplyRestartDelay(const VnServiceLineFields& fields, VnRecoveryRecord& record)
{
    if (Missing(fields[0]))
        return VnRecoveryOutcome::MissingField;
    std::optional<std::uint32_t> delay = Scaled(*fields[0], 60000);
    if (!delay)
        return VnRecoveryOutcome::OutOfRange;
    // Only actions already set to restart take the new delay; a record without any still returns
    // Changed and the same actions are written back.
    for (VnRecoveryAction& action : record.actions)
        if (action.type == VN_ACTION_RESTART)
            action.delay = *delay;
    return VnRecoveryOutcome::Changed;
}

} // namespace

VnRecoveryRecord VnRecoveryFromService(std::uint32_t resetPeriod, const VnRecoveryAction* actions,
                                       size_t count)
{
    VnRecoveryRecord record;
    record.resetPeriod = resetPeriod;
    // A null array counts as no actions. At most three are kept, but the reboot scan below looks
    // at all count of them, so a fourth action that restarts the computer still sets the mark.
    record.existing = actions ? std::min(count, record.actions.size()) : 0;
    std::copy_n(actions, record.existing, record.actions.begin());
    for (size_t i = 0; actions && i < count; ++i)
        record.reboot = record.reboot || actions[i].type == VN_ACTION_REBOOT;
    return record;
}

VnServiceLineKind VnClassifyServiceLine(std::string_view key)
{
    struct Entry
    {
        const char* key;
        VnServiceLineKind kind;
    };
    static constexpr Entry kLines[] = {
        {"FAILURES", VnServiceLineKind::Failures},
        {"PROGRAMSTORUN", VnServiceLineKind::ProgramsToRun},
        {"RESETFAILCOUNTAFTERDAYS", VnServiceLineKind::ResetFailCount},
        {"RESTARTSERVICEAFTERMINUTES", VnServiceLineKind::RestartDelay},
        {"DescDLL", VnServiceLineKind::Description},
        {"CommandLine", VnServiceLineKind::CommandLine},
    };
    // Compared without regard to case, so "failures" or "descdll" match as well.
    for (const Entry& entry : kLines)
        if (EqualsIgnoringCase(key, entry.key))
            return entry.kind;
    return VnServiceLineKind::Unsupported;
}

VnRecoveryOutcome VnApplyRecoveryLine(VnServiceLineKind kind, const VnServiceLineFields& fields,
                                      VnRecoveryRecord& record)
{
    switch (kind) {
    case VnServiceLineKind::Failures:
        return ApplyFailures(fields, record);
    case VnServiceLineKind::ProgramsToRun:
        return ApplyProgramsToRun(fields, record);
    case VnServiceLineKind::ResetFailCount:
        return ApplyResetFailCount(fields, record);
    case VnServiceLineKind::RestartDelay:
        return ApplyRestartDelay(fields, record);
    // Description, CommandLine and Unsupported land here; _SetServiceParameters handles the first
    // two before this is reached.
    default:
        // Not a line of failure actions: nothing here to apply.
        return VnRecoveryOutcome::MissingField;
    }
}
