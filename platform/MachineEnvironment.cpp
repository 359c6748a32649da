/*
 * Builds the machine's folder variables from the registry, the system's Windows folder and the
 * process token, and writes them into the process's own environment. FolderRows turns the gathered
 * texts into named rows, which VnMachineFolderVariables expands with ExpandStored and checks,
 * stopping at the first bad one. PATH is trimmed separately, entry by entry, through
 * PathEntryRefusal.
 */
#include "platform/MachineEnvironment.h"

#include "platform/Handles.h"
#include "platform/OsInfo.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"
#include "platform/WellKnownFolders.h"
#include "platform/WriteJudge.h"

#include <optional>

namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// "X:\...": the system's Windows folder always lies on a drive.
bool IsDriveFolder(const std::wstring& folder)
{
    // The three-character test comes first, so a UNC path such as \\server\share or a bare "C:" is
    // refused before IsFull is asked.
    return folder.size() >= 3 && folder[1] == L':' && folder[2] == L'\\' && VnPath::IsFull(folder);
}

// A stored text with its references to the system's own folder replaced. Any other reference would be
// read from the inherited environment, so it makes the text unusable.
std::optional<std::wstring> ExpandStored(const std::wstring& text, const std::wstring& systemRoot,
                                         const std::wstring& systemDrive)
{
    std::wstring expanded;
    size_t from = 0;
    // Example: "%SystemDrive%\Program Files" with systemDrive "C:" finds the pair at 0 and 12,
    // appends "C:", moves from to 13, then appends the rest, giving "C:\Program Files".
    for (size_t open = text.find(L'%'); open != std::wstring::npos; open = text.find(L'%', from)) {
        size_t close = text.find(L'%', open + 1);
        // A % with no partner ends the scan; it and everything after it are copied as they are, so
        // "C:\100%" stays unchanged.
        if (close == std::wstring::npos)
            break;
        std::wstring name = text.substr(open + 1, close - open - 1);
        expanded.append(text, from, open - from);
        // Names match without regard to case; an empty name from "%%" matches none and so refuses
        // the text.
        if (_wcsicmp(name.c_str(), L"SystemDrive") == 0)
            expanded += systemDrive;
        else if (_wcsicmp(name.c_str(), L"SystemRoot") == 0 || _wcsicmp(name.c_str(), L"windir") == 0)
            expanded += systemRoot;
        else
            return std::nullopt;
        from = close + 1;
    }
    expanded.append(text, from);
    return expanded;
}

// One variable to form: its name, its text as stored, and whether an empty result fails rather
// than removes it.
struct FolderRow
{
    const wchar_t* name;
    std::wstring stored;
    bool required;
};

std::vector<FolderRow> FolderRows(const VnMachineFolderSource& source)
{
    std::wstring allUsers = source.programData;
    // When ProgramData is missing, the folder is ProfilesDirectory joined with AllUsersProfile;
    // the join is on unexpanded text, expanded later with the row.
    if (allUsers.empty() && !source.profilesDirectory.empty() && !source.allUsersProfile.empty())
        allUsers = VnPath::Join(source.profilesDirectory, source.allUsersProfile);
    // A 32-bit system has no x86 or W6432 variants: an inherited one is removed.
    const bool wow64 = source.is64BitWindows;
    // On a 32-bit system the four variant rows have empty text and are not required, so they are
    // removed.
    std::vector<FolderRow> rows = {
        {L"SystemRoot", source.systemRoot, true},
        {L"windir", source.systemRoot, true},
        {L"ProgramFiles", source.programFiles, true},
        {L"CommonProgramFiles", source.commonFiles, true},
        {L"ProgramFiles(x86)", wow64 ? source.programFilesX86 : std::wstring(), wow64},
        {L"CommonProgramFiles(x86)", wow64 ? source.commonFilesX86 : std::wstring(), wow64},
        {L"ProgramW6432", wow64 ? source.nativeProgramFiles : std::wstring(), wow64},
        {L"CommonProgramW6432", wow64 ? source.nativeCommonFiles : std::wstring(), wow64},
        {L"ProgramData", source.programData, false},
        {L"ALLUSERSPROFILE", allUsers, true},
    };
    // A process of another account keeps its own temporary folder; SYSTEM's is the system's.
    if (source.runAsSystem) {
        const std::wstring temp = VnPath::Join(source.systemRoot, L"Temp");
        rows.push_back({L"TEMP", temp, true});
        rows.push_back({L"TMP", temp, true});
    }
    return rows;
}

bool RunsAsLocalSystem()
{
    CHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        return false;
    // Room for TOKEN_USER and the largest SID; any failure reads as not SYSTEM, leaving TEMP and
    // TMP as inherited.
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &size))
        return false;
    return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
}

std::wstring SystemWindowsFolder()
{
    wchar_t buffer[kMaxWellKnownFolder + 1] = {};
    UINT length = GetSystemWindowsDirectoryW(buffer, kMaxWellKnownFolder + 1);
    // A return above the buffer's room is the size needed, so nothing fitted; empty then fails the
    // drive check.
    if (length == 0 || length > kMaxWellKnownFolder)
        return std::wstring();
    return std::wstring(buffer, length);
}

} // namespace

DWORD VnMachineFolderVariables(const VnMachineFolderSource& source, std::vector<VnMachineVariable>& variables,
                               std::wstring& failed)
{
    variables.clear();
    if (!IsDriveFolder(source.systemRoot)) {
        failed = L"SystemRoot";
        return ERROR_BAD_ENVIRONMENT;
    }
    // From "C:\Windows" this gives "C:".
    const std::wstring systemDrive = source.systemRoot.substr(0, 2);
    variables.push_back({L"SystemDrive", systemDrive});
    for (const FolderRow& row : FolderRows(source)) {
        std::optional<std::wstring> value = ExpandStored(row.stored, source.systemRoot, systemDrive);
        // A text the machine holds must be a usable folder even where the variable is optional.
        if (!value || (value->empty() ? row.required : !VnPath::IsFull(*value))) {
            failed = row.name;
            variables.clear();
            return ERROR_BAD_ENVIRONMENT;
        }
        variables.push_back({row.name, *value});
    }
    return ERROR_SUCCESS;
}

VnMachineFolderSource VnReadMachineFolderSource()
{
    VnMachineFolderSource source;
    source.systemRoot = SystemWindowsFolder();
    source.is64BitWindows = IsWow64();
    source.runAsSystem = RunsAsLocalSystem();
    // The plain values come from the 32-bit view, the one this 32-bit process's programs see; the
    // native and (x86) values come from the 64-bit view.
    source.programFiles =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProgramFilesDir", KEY_WOW64_32KEY);
    source.commonFiles =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CommonFilesDir", KEY_WOW64_32KEY);
    source.nativeProgramFiles =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProgramFilesDir", KEY_WOW64_64KEY);
    source.nativeCommonFiles =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CommonFilesDir", KEY_WOW64_64KEY);
    source.programFilesX86 =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProgramFilesDir (x86)", KEY_WOW64_64KEY);
    source.commonFilesX86 =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CommonFilesDir (x86)", KEY_WOW64_64KEY);
    source.programData =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kProfileListKey, L"ProgramData", KEY_WOW64_64KEY);
    source.profilesDirectory =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kProfileListKey, L"ProfilesDirectory", KEY_WOW64_64KEY);
    source.allUsersProfile =
        ReadFolderValue(HKEY_LOCAL_MACHINE, kProfileListKey, L"AllUsersProfile", KEY_WOW64_64KEY);
    return source;
}

DWORD VnUseMachineFolderVariables(std::wstring& failed)
{
    std::vector<VnMachineVariable> variables;
    if (const DWORD error = VnMachineFolderVariables(VnReadMachineFolderSource(), variables, failed))
        return error;
    for (const VnMachineVariable& variable : variables) {
        // An empty value is passed as null, which removes the variable from the process's block.
        const wchar_t* value = variable.value.empty() ? nullptr : variable.value.c_str();
        if (SetEnvironmentVariableW(variable.name.c_str(), value))
            continue;
        const DWORD error = GetLastError();
        // Removing a variable the block does not hold leaves what was wanted.
        if (!value && error == ERROR_ENVVAR_NOT_FOUND)
            continue;
        // Variables set before the failing one stay set; a zero error becomes
        // ERROR_BAD_ENVIRONMENT so the failure never reads as success.
        failed = variable.name;
        return error ? error : ERROR_BAD_ENVIRONMENT;
    }
    return ERROR_SUCCESS;
}

namespace {

// Why an entry is not searched, or empty when it may be.
std::string PathEntryRefusal(std::wstring folder)
{
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
        folder = folder.substr(1, folder.size() - 2);
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    if (!VnPath::IsFull(folder))
        return "it is not a full path";
    return VnJudgeSearchedFolder(folder).Text();
}

} // namespace

std::wstring VnAdminOnlyPath(const std::wstring& path, std::vector<VnDroppedPathEntry>& dropped)
{
    std::wstring kept;
    size_t from = 0;
    // Running to size inclusive reads the entry after the last ';'; from then passes size and ends
    // the loop.
    while (from <= path.size()) {
        size_t end = path.find(L';', from);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring entry = path.substr(from, end - from);
        from = end + 1;
        // Empty entries, as in "A;;B", are skipped without a record in dropped.
        if (entry.empty())
            continue;
        if (std::string why = PathEntryRefusal(entry); !why.empty()) {
            dropped.push_back({std::move(entry), std::move(why)});
            continue;
        }
        if (!kept.empty())
            kept += L';';
        // The entry is kept as written, quotes and backslashes included, since PathEntryRefusal
        // worked on its own copy.
        kept += entry;
    }
    return kept;
}

DWORD VnUseAdminOnlyPath(std::vector<VnDroppedPathEntry>& dropped)
{
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    // No PATH, or an empty one: nothing is searched.
    if (size == 0)
        return ERROR_SUCCESS;
    std::wstring path(size, L'\0');
    // The second call returns the length without the terminator, which the resize cuts off.
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    const std::wstring kept = VnAdminOnlyPath(path, dropped);
    if (dropped.empty())
        return ERROR_SUCCESS;
    // When every entry is dropped, PATH is removed rather than set to an empty text.
    return SetEnvironmentVariableW(L"PATH", kept.empty() ? nullptr : kept.c_str())
               ? ERROR_SUCCESS
               : VnLastErrorOr(ERROR_BAD_ENVIRONMENT);
}
