/*
 * Reads one log line and tells whether it reports a step in an item's restart work, giving the
 * step, the item and a detail. ReadRestartLine tries the forms in a fixed order: the cleanup
 * list's added, refused and withdrawn lines, then the deleted-entry line, then the cleanup
 * service's boot lines, and last the detail lines that start with "..". Each form is found by its
 * leading engine text, and the item is cut from what follows it.
 */
#include "programs/vnlog/reader/RestartWork.h"

#include "cleanup/ProfileText.h"
#include "log/EngineTexts.h"

using namespace VnEngineText;

namespace {

// "item=kind<separator>..." into the item and its kind, split as the cleanup list splits its lines: an
// item may hold '='.
VnRestartLine EntryBefore(VnRestartStep step, std::string_view rest, std::string_view separator)
{
    // With no separator, find gives npos and the whole rest is split. An entry without a value
    // leaves the detail empty.
    const VnProfileText::Entry entry = VnProfileText::SplitEntry(rest.substr(0, rest.find(separator)));
    return {step, std::string(entry.key), std::string(entry.value.value_or(std::string_view()))};
}

// The name of the section that follows separator (" under section [", " from section [").
std::string SectionOf(std::string_view rest, std::string_view separator)
{
    // With no separator the name is empty. With no ']' it runs to the end of the text.
    const size_t start = rest.find(separator);
    if (start == std::string_view::npos)
        return std::string();
    const std::string_view section = rest.substr(start + separator.size());
    return std::string(section.substr(0, section.find(']')));
}

// The reason after the section's "]: ", when the line gives one.
std::string ReasonAfterSection(std::string_view rest)
{
    const size_t reason = rest.find("]: ");
    return reason == std::string_view::npos ? std::string() : std::string(rest.substr(reason + 3));
}

std::optional<VnRestartLine> ReadCleanupListLine(std::string_view text)
{
    if (StartsWith(text, kCleanupEntryAdded)) {
        const std::string_view rest = text.substr(kCleanupEntryAdded.size());
        VnRestartLine line = EntryBefore(VnRestartStep::Queued, rest, kCleanupEntryAddedSection);
        // The detail becomes "kind, section [name]".
        line.detail += ", section [" + SectionOf(rest, kCleanupEntryAddedSection) + "]";
        return line;
    }
    if (StartsWith(text, kCleanupEntryRefused)) {
        const std::string_view rest = text.substr(kCleanupEntryRefused.size());
        VnRestartLine line = EntryBefore(VnRestartStep::Refused, rest, kCleanupEntryAddedSection);
        // The reason is whatever follows the first ": " after the section separator, and it
        // replaces the kind. When the separator is missing, find starts at npos, finds nothing,
        // and the detail is left empty.
        const size_t file = rest.find(": ", rest.find(kCleanupEntryAddedSection));
        line.detail = file == std::string_view::npos ? std::string() : std::string(rest.substr(file + 2));
        return line;
    }
    if (StartsWith(text, kCleanupEntryWithdrawn)) {
        const std::string_view rest = text.substr(kCleanupEntryWithdrawn.size());
        VnRestartLine line = EntryBefore(VnRestartStep::Withdrawn, rest, kCleanupEntryWithdrawnSection);
        // The reason replaces the kind; it is empty when the line gives none.
        line.detail = ReasonAfterSection(rest);
        return line;
    }
    return std::nullopt;
}

std::optional<VnRestartLine> ReadBootLine(std::string_view text)
{
    // With "\n" as the separator the whole rest is normally split into item and kind.
    if (StartsWith(text, kCleanupEntryProcessed))
        return EntryBefore(VnRestartStep::CarriedOut, text.substr(kCleanupEntryProcessed.size()),
                           std::string_view("\n"));
    // A failed deletion at boot carries the item and no detail.
    for (std::string_view prefix : {kCleanupFileNotDeleted, kCleanupFolderNotDeleted})
        if (StartsWith(text, prefix))
            return VnRestartLine{VnRestartStep::FailedAtBoot, std::string(text.substr(prefix.size())), {}};
    return std::nullopt;
}

} // namespace

std::optional<VnRestartLine> ReadRestartLine(std::string_view text, bool cleanupService)
{
    if (std::optional<VnRestartLine> line = ReadCleanupListLine(text))
        return line;
    // This check comes after the cleanup-list forms, so those are matched first. In the cleanup
    // service's own run this line is dropped rather than read as a withdrawal.
    if (StartsWith(text, kCleanupEntryDeleted)) {
        if (cleanupService)
            return std::nullopt;
        const std::string_view rest = text.substr(kCleanupEntryDeleted.size());
        return VnRestartLine{VnRestartStep::Withdrawn,
                             std::string(rest.substr(0, rest.find(kCleanupEntryWithdrawnSection))),
                             "section [" + SectionOf(rest, kCleanupEntryWithdrawnSection) + "] cleared"};
    }
    if (std::optional<VnRestartLine> line = ReadBootLine(text))
        return line;
    // The remaining forms are detail lines, which begin with "..".
    if (!StartsWith(text, ".."))
        return std::nullopt;
    const std::string_view rest = text.substr(2);
    if (const size_t at = rest.find(kDeletedBySystemAtRestart); at != std::string_view::npos)
        return VnRestartLine{VnRestartStep::QueuedBySystem, std::string(rest.substr(0, at)), {}};
    const size_t notRun = rest.find(kCleanupProgramNotRun);
    // A phrase at position 0 leaves no item, so the line is not taken.
    if (notRun == std::string_view::npos || notRun == 0)
        return std::nullopt;
    const std::string_view after = rest.substr(notRun + kCleanupProgramNotRun.size());
    // After the phrase the line must either end or go on with ": " and a reason; anything else is
    // not this form.
    if (!after.empty() && !StartsWith(after, ": "))
        return std::nullopt;
    return VnRestartLine{VnRestartStep::Refused, std::string(rest.substr(0, notRun)),
                         after.empty() ? std::string() : std::string(after.substr(2))};
}

bool IsRestartNotice(VnRestartStep step)
{
    // These two steps are logged at error level but do not count as the run's failures.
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
    // Reached only for a value outside the listed steps.
    return "";
}
