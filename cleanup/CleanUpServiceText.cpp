/*
 * Builds and reads the texts of cleanup services. A new service's name and display name come from
 * one random part, and its command line comes from the executable path. The two command parsers
 * pull the executable back out of a stored command. ServiceNameOfExecutable recovers a service
 * name from a path under a kFolderMark folder, and RoleOf sorts a found service by its command,
 * state and executable.
 */
#include "cleanup/CleanUpServiceText.h"

#include <cctype>
#include <cstdio>

namespace VnCleanUpServiceText {

namespace {

// Compared with FoundService::state; any other value makes RoleOf answer Running.
constexpr unsigned long kStopped = 1;

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool HasWhiteSpace(std::string_view text)
{
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)))
            return true;
    return false;
}

} // namespace

bool IsCleanUpServiceName(std::string_view name)
{
    return Lower(name).find(kNameMark) != std::string::npos;
}

std::string RandomPart(int random, long long seconds)
{
    char text[48];
    // The widths are minimums: random 42 and seconds 7 give "0000420007", and larger values only
    // widen the text, which 48 bytes hold for any int and long long.
    std::snprintf(text, sizeof(text), "%06d%04lld", random, seconds);
    return text;
}

std::string ServiceName(std::string_view randomPart)
{
    return std::string(randomPart) + kNameMark;
}

std::string DisplayName(std::string_view randomPart)
{
    return "Varnex Application Installer Cleanup (" + std::string(randomPart) + ")";
}

std::string Command(std::string_view executable)
{
    const std::string path(executable);
    // Quoting is what lets ExecutableOfCommand split the path off again: "C:\A B\x.exe" becomes
    // "\"C:\A B\x.exe\" -cleanup -nolog".
    return (HasWhiteSpace(path) ? "\"" + path + "\"" : path) + " -cleanup -nolog";
}

std::string ExecutableOfCommand(std::string_view command)
{
    if (!command.empty() && command.front() == '"') {
        // Without a closing quote, find gives npos and the whole rest is the executable.
        command.remove_prefix(1);
        return std::string(command.substr(0, command.find('"')));
    }
    return std::string(command.substr(0, command.find_first_of(" \t")));
}

std::string GuardExecutableOfCommand(std::string_view command)
{
    if (!command.empty() && command.front() == '"')
        command.remove_prefix(1);
    // The search is case-blind, and rfind takes the last ".exe", so a folder named "a.exe" stays
    // in the path; with no ".exe" the whole text is returned.
    const size_t exe = Lower(command).rfind(".exe");
    return std::string(exe == std::string::npos ? command : command.substr(0, exe + 4));
}

std::string ServiceNameOfExecutable(std::string_view path)
{
    const size_t mark = path.find(kFolderMark);
    if (mark == std::string_view::npos)
        return std::string();
    // sizeof counts the terminating zero, hence the -1; "C:\P\VnInstTemp123\x.exe" gives "123"
    // followed by kNameMark.
    std::string_view rest = path.substr(mark + sizeof(kFolderMark) - 1);
    return ServiceName(rest.substr(0, rest.find_first_of("\\/")));
}

ServiceRole RoleOf(const FoundService& service, std::string_view listFile, std::string_view programData)
{
    const std::string command = Lower(service.command);
    // Both sides are lowercased here, but programData below is matched with case.
    if (command.find(".ini") != std::string::npos && command.find(Lower(listFile)) == std::string::npos)
        return ServiceRole::OtherList;
    if (service.state != kStopped)
        return ServiceRole::Running;
    const std::string executable = ExecutableOfCommand(service.command);
    // Live needs all four conditions; an empty programData always leaves the service an Orphan.
    if (service.executableExists && service.adminOnly && !programData.empty() &&
        executable.find(programData) != std::string::npos)
        return ServiceRole::Live;
    return ServiceRole::Orphan;
}

} // namespace VnCleanUpServiceText
