#pragma once
// Texts of the installer log that tell vnlog where a run, a script's run, a command or a failure
// begins and ends, as the engine's components write them. Free of <windows.h>.
#include <optional>
#include <string_view>

namespace VnEngineText {

// The script object (the script's own log).
inline constexpr std::string_view kScriptRun = "In CInfFile::Run()";
inline constexpr std::string_view kScriptRunReturns = "CInfFile::Run() returning ";
inline constexpr std::string_view kMainSection = "..Processing section [";
inline constexpr std::string_view kCommandStart = "..Trying to execute command ";
inline constexpr std::string_view kCommandSectionSeparator = " under the main section [";
inline constexpr std::string_view kCommandReturns = "CInfFile::_ExecuteMain() returns ";
inline constexpr std::string_view kBrowse = "..Browsing section [";
inline constexpr std::string_view kBrowseEntry = "..Entry is ";
inline constexpr std::string_view kBrowseEmpty = "There are no entries in this section";
inline constexpr std::string_view kBrowseReturns = "CInfFile::_BrowseSection() returns ";
inline constexpr std::string_view kHandlerReturned = "..Handler returned: ";
inline constexpr std::string_view kAppIdSet = "..Internal AppID set to ";
inline constexpr std::string_view kRebootRequired = "REBOOT REQUIRED";

// The process and the module ("Common").
inline constexpr std::string_view kRestartRequest = "Restart system request detected";
inline constexpr std::string_view kRestartRefused = "ExitWindowsEx failed with error";
inline constexpr std::string_view kSucceededWithRestart =
    "..Setup completed successfully with reboot required";
inline constexpr std::string_view kInstallFailed = "..There was some error in installation.";
inline constexpr std::string_view kSetupReturns = "..Setup returns ";

// The cleanup list and its service ("Cleanup").
inline constexpr std::string_view kCleanupListOpened = "In CCleanUp::_Init()";
inline constexpr std::string_view kCleanupRun = "In CCleanUp::CleanUp()";
inline constexpr std::string_view kCleanupRunReturns = "CCleanUp::CleanUp() returns ";
inline constexpr std::string_view kCleanupEntryAdded = "..Successfully created entry ";
inline constexpr std::string_view kCleanupEntryAddedSection = " under section [";
inline constexpr std::string_view kCleanupEntryProcessed = "..Processing section entry: ";
inline constexpr std::string_view kCleanupEntryRefused = "..Could not create entry ";
inline constexpr std::string_view kCleanupEntryWithdrawn = "..Withdrawing entry ";
inline constexpr std::string_view kCleanupEntryWithdrawnSection = " from section [";
// A section withdrawn whole (a failed installation); the cleanup service writes it too, for an entry it
// handled.
inline constexpr std::string_view kCleanupEntryDeleted = "..Deleting entry ";
inline constexpr std::string_view kCleanupProgramNotRun = " is not run";
inline constexpr std::string_view kCleanupFileNotDeleted = "..Error deleting file: ";
inline constexpr std::string_view kCleanupFolderNotDeleted = "..Error deleting Directory: ";
// A tree or wildcard deletion that left an item to the system's rename queue ("..<item>" before it).
inline constexpr std::string_view kDeletedBySystemAtRestart =
    " could not be deleted now: the system deletes it at the next restart";

inline bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The signed decimal number after prefix; nothing when the text is not prefix and a number.
std::optional<long> NumberAfter(std::string_view text, std::string_view prefix);

} // namespace VnEngineText
