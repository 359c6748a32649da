#pragma once
#include <string>
#include <string_view>

// The texts of a cleanup service and the reading of what the service manager holds for one, kept
// free of <windows.h>: any process may have registered a service under such a name.
namespace VnCleanUpServiceText {

// Part of every cleanup service's name; the service manager is searched for it.
constexpr char kNameMark[] = "vninstcleanup";
// First part of the name of a cleanup service's private folder.
constexpr char kFolderMark[] = "VnInstTemp";

// The name holds "vninstcleanup" (in any case).
bool IsCleanUpServiceName(std::string_view name);

// R of a new service: "%06d%04d" of a random number and the time in seconds.
std::string RandomPart(int random, long long seconds);
std::string ServiceName(std::string_view randomPart);
std::string DisplayName(std::string_view randomPart);
// The command that starts the executable in cleanup mode without logging; quoted when the path
// holds white space.
std::string Command(std::string_view executable);

// The executable of a service command: the quoted text when it starts with '"', else the text up
// to the first blank or tab.
std::string ExecutableOfCommand(std::string_view command);
// The executable of the trust service's command: a leading quote removed and everything after
// the last ".exe" cut off.
std::string GuardExecutableOfCommand(std::string_view command);
// The name of the service whose executable lies in a cleanup service folder: what follows
// "VnInstTemp" up to the next separator, then "vninstcleanup"; empty outside such a folder.
std::string ServiceNameOfExecutable(std::string_view path);

// What an engine run does with a cleanup service it finds.
enum class ServiceRole
{
    // It runs another list file: left alone.
    OtherList,
    // It runs, so it has taken its list over already: left alone, and it does not run ours.
    Running,
    // It will run the machine-wide list at the next start.
    Live,
    // Its executable is gone, lies elsewhere, or where others than SYSTEM and Administrators may
    // write: deleted.
    Orphan,
};

struct FoundService
{
    std::string_view command;
    bool executableExists = false;
    // SERVICE_STOPPED is 1; every other state means the process is there.
    unsigned long state = 1;
    // The executable and its folder may be written by SYSTEM and Administrators alone: an earlier
    // engine made the folder with what ProgramData passes on, and anyone who may put a file beside
    // the executable runs code as SYSTEM at the next boot.
    bool adminOnly = false;
};

ServiceRole RoleOf(const FoundService& service, std::string_view listFile, std::string_view programData);

} // namespace VnCleanUpServiceText
