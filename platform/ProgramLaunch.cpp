/*
 * Starts a program by its exact path through CreateProcessA and keeps its process handle for Wait.
 * Start records the program, the error and whether the command line was too long, and FailureText
 * later turns these into a log line.
 */
#include "platform/ProgramLaunch.h"

#include "platform/InheritedHandles.h"
#include "platform/LastError.h"
#include "platform/Path.h"

namespace {

// The program's own folder; without one, the engine's current folder.
std::string WorkingFolder(const std::string& program)
{
    // For "C:\tools\x.exe" the folder is "C:\tools", and for "C:\x.exe" it becomes "C:\". A bare
    // name gives an empty folder, so the process starts in the engine's current folder.
    std::string folder(VnPath::Parent(program));
    // "C:" alone would name the drive's current folder, not its root.
    if (!folder.empty() && folder.back() == ':')
        folder += '\\';
    return folder;
}

} // namespace

DWORD CVnProgramLaunch::Start(const std::string& program, const std::string& arguments, bool hidden,
                              std::vector<HANDLE> inherited)
{
    m_program = program;
    m_process.Reset();
    std::string commandLine = "\"" + program + "\" " + arguments;
    // The quotes, the program, a space and the arguments all count. A 1000-character path with 30
    // characters of arguments makes 1033 and is refused before anything starts.
    m_tooLong = commandLine.size() > kMaxCommandLine;
    if (m_tooLong)
        return m_error = ERROR_FILENAME_EXCED_RANGE;
    const std::string folder = WorkingFolder(program);
    // CreateProcessA takes the desktop name through a non-const pointer, so the name lives in a
    // writable array.
    char desktop[] = "winsta0\\default";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = desktop;
    if (hidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    CVnInheritedHandles holds(std::move(inherited));
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, holds.Inherit(),
                        NORMAL_PRIORITY_CLASS | holds.CreationFlags(), nullptr,
                        folder.empty() ? nullptr : folder.c_str(), holds.StartupInfo(startup), &started))
        return m_error = VnLastErrorOr(ERROR_GEN_FAILURE);
    // Only the process handle is stored in the object, for Wait.
    m_process.Reset(started.hProcess);
    CHandle thread(started.hThread);
    return m_error = ERROR_SUCCESS;
}

DWORD CVnProgramLaunch::Wait(DWORD waitMs, DWORD* exitCode) const
{
    const DWORD waited = WaitForSingleObject(m_process.Get(), waitMs);
    if (!exitCode)
        return waited;
    // A timeout reports STILL_ACTIVE without asking the process. Any other result reads the exit
    // code, which becomes -1 when it cannot be read.
    if (waited == WAIT_TIMEOUT)
        *exitCode = STILL_ACTIVE;
    else if (!GetExitCodeProcess(m_process.Get(), exitCode))
        *exitCode = static_cast<DWORD>(-1);
    return waited;
}

std::string CVnProgramLaunch::FailureText() const
{
    // m_tooLong picks the length message. Otherwise the text reports m_error, which Start set on
    // every path.
    if (m_tooLong)
        return "..Command line of " + m_program + " is longer than " + std::to_string(kMaxCommandLine) +
               " characters";
    return "..CreateProcess(" + m_program + ") failed. Error: " + std::to_string(static_cast<int>(m_error));
}
