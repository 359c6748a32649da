/*
 * Gives tests folder links under both Windows and Wine. MakeFolderLink tries the system call first
 * and keeps its result only when the path then reads as a reparse point. Otherwise it converts
 * both paths to Unix names and has the host's ln make the link. The Unix child cannot be waited
 * for, so each Unix step is followed by polling the Windows view of the path until it shows the
 * expected state. SwapFolderForLink renames the folder with mv before linking, and
 * RemoveFolderLink deletes only the link entry.
 */
#include "support/FolderLink.h"

#include "platform/Handles.h"
#include "platform/ProcAddress.h"

#include <initializer_list>

namespace VnTest {

namespace {

bool IsMissing(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool IsLink(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine's own export: the Unix name of a Windows path, from the process heap.
std::string UnixName(const std::string& path)
{
    using Fn = char*(CDECL*)(LPCWSTR);
    // Looked up once per process; when kernel32 has no such export, every call answers an empty
    // string.
    static const auto unixName = GetProc<Fn>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!unixName)
        return {};
    // Widens each char on its own, so the path is taken as plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    if (!name)
        return {};
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Wine starts a Unix program given by its Windows path.
bool RunUnix(const char* program, const char* options, std::initializer_list<std::string> arguments)
{
    // The command line repeats the program name as argv[0], then the options, then each argument
    // in double quotes; ln with " -sfn" and {a, b} gives: ln -sfn "a" "b".
    std::string command = std::string(program) + options;
    for (const std::string& argument : arguments)
        command += " \"" + argument + "\"";
    // Wine's Z: drive maps the Unix root, so Z:\bin\ln starts /bin/ln.
    const std::string path = std::string("Z:\\bin\\") + program;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Both handles close on return; the child is not waited for.
    CHandle thread(process.hThread);
    CHandle child(process.hProcess);
    return true;
}

// Wine's handle of a Unix process cannot be waited for: the caller waits for what it does.
bool Eventually(bool (*done)(const std::string&), const std::string& path)
{
    // Polls up to 200 times at 10 ms, about two seconds, then checks once more so that the answer
    // reflects the last state.
    for (int i = 0; i < 200 && !done(path); ++i)
        Sleep(10);
    return done(path);
}

} // namespace

bool MakeFolderLink(const std::string& link, const std::string& target)
{
    // A TRUE answer alone is not trusted; the link must also read as a reparse point.
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && IsLink(link))
        return true;
    const std::string unixTarget = UnixName(target);
    const std::string unixLink = UnixName(link);
    // With -sfn, an existing link at the destination is replaced instead of a new link being made
    // inside the folder it points at.
    return !unixTarget.empty() && !unixLink.empty() && RunUnix("ln", " -sfn", {unixTarget, unixLink}) &&
           Eventually(IsLink, link);
}

bool SwapFolderForLink(const std::string& folder, const std::string& movedTo, const std::string& target)
{
    const std::string unixFolder = UnixName(folder);
    const std::string unixMovedTo = UnixName(movedTo);
    // mv -T takes movedTo as the new name, never as a folder to move into; waiting until folder is
    // gone keeps the link from being made while the old folder still stands there.
    return !unixFolder.empty() && !unixMovedTo.empty() && RunUnix("mv", " -T", {unixFolder, unixMovedTo}) &&
           Eventually(IsMissing, folder) && MakeFolderLink(folder, target);
}

bool RemoveFolderLink(const std::string& link)
{
    // A path that is not a link, including one that does not exist, counts as already removed.
    if (!IsLink(link))
        return true;
    // Wine's RemoveDirectory would open what the link points at and remove that.
    const std::string unixLink = UnixName(link);
    // Without a Unix name, the Windows call removes the link.
    if (unixLink.empty())
        return RemoveDirectoryA(link.c_str()) != FALSE;
    return RunUnix("rm", " -f", {unixLink}) && Eventually(IsMissing, link);
}

} // namespace VnTest
