#include "programs/vnlog/reader/RestartWork.h"

#include "log/EngineTexts.h"

using namespace VnEngineText;

namespace {

// "item=kind<separator>..." into the item and its kind; the item ends at the first '='.
VnRestartLine EntryBefore(VnRestartStep step, std::string_view rest, std::string_view separator)
{
    const std::string_view entry = rest.substr(0, rest.find(separator));
    const size_t equals = entry.find('=');
    VnRestartLine line{step, std::string(entry.substr(0, equals)), {}};
    if (equals != std::string_view::npos)
        line.detail = entry.substr(equals + 1);
    return line;
}

// The reason after the section's "]: ", when the line gives one.
std::string ReasonAfterSection(std::string_view rest)
{
    const size_t reason = rest.find("]: ");
    return reason == std::string_view::npos ? std::string() : std::string(rest.substr(reason + 3));
}

std::optional<VnRestartLine> ReadCleanupListLine(std::string_view text)
{
    if (StartsWith(text, kCleanupEntryAdded))
        return EntryBefore(VnRestartStep::Queued, text.substr(kCleanupEntryAdded.size()),
                           kCleanupEntryAddedSection);
    if (StartsWith(text, kCleanupEntryRefused)) {
        const std::string_view rest = text.substr(kCleanupEntryRefused.size());
        VnRestartLine line = EntryBefore(VnRestartStep::Refused, rest, kCleanupEntryAddedSection);
        const size_t file = rest.find(": ", rest.find(kCleanupEntryAddedSection));
        line.detail = file == std::string_view::npos ? std::string() : std::string(rest.substr(file + 2));
        return line;
    }
    if (StartsWith(text, kCleanupEntryWithdrawn)) {
        const std::string_view rest = text.substr(kCleanupEntryWithdrawn.size());
        VnRestartLine line = EntryBefore(VnRestartStep::Withdrawn, rest, kCleanupEntryWithdrawnSection);
        line.detail = ReasonAfterSection(rest);
        return line;
    }
    return std::nullopt;
}

std::optional<VnRestartLine> ReadBootLine(std::string_view text)
{
    if (StartsWith(text, kCleanupEntryProcessed))
        return EntryBefore(VnRestartStep::CarriedOut, text.substr(kCleanupEntryProcessed.size()),
                           std::string_view("\n"));
    for (std::string_view prefix : {kCleanupFileNotDeleted, kCleanupFolderNotDeleted})
        if (StartsWith(text, prefix))
            return VnRestartLine{VnRestartStep::FailedAtBoot, std::string(text.substr(prefix.size())), {}};
    return std::nullopt;
}

} // namespace

std::optional<VnRestartLine> ReadRestartLine(std::string_view text)
{
    if (std::optional<VnRestartLine> line = ReadCleanupListLine(text))
        return line;
    if (std::optional<VnRestartLine> line = ReadBootLine(text))
        return line;
    if (!StartsWith(text, ".."))
        return std::nullopt;
    const std::string_view rest = text.substr(2);
    if (const size_t at = rest.find(kDeletedBySystemAtRestart); at != std::string_view::npos)
        return VnRestartLine{VnRestartStep::QueuedBySystem, std::string(rest.substr(0, at)), {}};
    const size_t notRun = rest.find(kCleanupProgramNotRun);
    if (notRun == std::string_view::npos || notRun == 0)
        return std::nullopt;
    const std::string_view after = rest.substr(notRun + kCleanupProgramNotRun.size());
    if (!after.empty() && !StartsWith(after, ": "))
        return std::nullopt;
    return VnRestartLine{VnRestartStep::Refused, std::string(rest.substr(0, notRun)),
                         after.empty() ? std::string() : std::string(after.substr(2))};
}

bool IsRestartNotice(VnRestartStep step)
{
    return step == VnRestartStep::Withdrawn || step == VnRestartStep::QueuedBySystem;
}

const char* RestartStepName(VnRestartStep step)
{
    switch (step) {
    case VnRestartStep::Queued:
        return "queued in the cleanup list";
    case VnRestartStep::Refused:
        return "refused";
    case VnRestartStep::Withdrawn:
        return "withdrawn";
    case VnRestartStep::QueuedBySystem:
        return "left to the system's rename queue";
    case VnRestartStep::CarriedOut:
        return "carried out at boot";
    case VnRestartStep::FailedAtBoot:
        return "failed at boot";
    }
    return "";
}
