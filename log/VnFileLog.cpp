/*
 * Implements the rotating file log. Open only checks the names, records them and makes the log
 * folder. The first Write that passes the level filter picks a file and opens an append-only
 * handle to it; it uses an index stored under HKLM when that key can be had, or else scans for a
 * file with room. Each later Write formats a timestamped line and appends it, briefly leaving
 * thread background mode if the thread was in it. Close and the destructor flush and drop the
 * handle, so the next open chooses a file afresh.
 */
#include "log/VnFileLogImpl.h"

#include "platform/BackgroundMode.h"
#include "platform/FolderSecurity.h"
#include "platform/LastError.h"
#include "platform/OsInfo.h"
#include "platform/OwnFile.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "platform/StandardError.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr char kLogsKey[] = "SOFTWARE\\Varnex\\Installer\\Logs";
constexpr char kResultLogKey[] = "ResultLog";
constexpr char kVendorKey[] = "SOFTWARE\\Varnex";
constexpr char kIndexValue[] = "~LastLogIdx";
// Full access in the 32-bit registry view, used to open or create the ResultLog key.
constexpr REGSAM kKeyAccess = KEY_ALL_ACCESS | KEY_WOW64_32KEY;

// A file counts as full once its size reaches 51200 bytes; files rotate among indices 0 to 9, each
// named with a three-digit suffix.
constexpr DWORD kMaxFileSize = 51200;
constexpr DWORD kMaxFiles = 10;
// Without full logging only lines at this level or above pass, so Warning and Detail lines are
// refused.
constexpr DWORD kSeverity = VNLOG_ERROR;

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAttributes = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE;

bool NonEmpty(const char* text)
{
    return text && *text;
}

bool ValidNames(const char* appName, const char* logName, const char* subName)
{
    // The sub name is optional, but when it is given it must not be empty.
    return NonEmpty(appName) && NonEmpty(logName) && (!subName || *subName);
}

// Detail lines get no tag in the written line.
const char* LevelTag(DWORD level)
{
    switch (level) {
    case VNLOG_WARNING:
        return "Warning";
    case VNLOG_ERROR:
        return "Error";
    case VNLOG_CRITICAL:
        return "Critical";
    default:
        return nullptr;
    }
}

// Said once per process: every log object of the run finds the same folder.
void TellLogFolderRefused(const std::string& folder, const std::string& refusal)
{
    static std::once_flag told;
    std::call_once(told, [&] {
        VnWriteStandardError("vninst: the log folder " + folder + " is not used: " + refusal +
                             ". This run writes no log.\r\n");
    });
}

// Said once per process, as the refusal is.
void TellLogLevelsSetAside(const std::vector<VnSetAsideLevel>& setAside)
{
    static std::once_flag told;
    std::call_once(told, [&] {
        std::string text;
        for (const VnSetAsideLevel& level : setAside)
            text += "vninst: the log folder " + level.level + " was set aside as " + level.asideAs + ": " +
                    level.why + ". A new one was made for the logs.\r\n";
        VnWriteStandardError(text);
    });
}

// Varnex\VNLOGS\VnInst under the common application-data folder, made from the top down for SYSTEM
// and Administrators with Users reading; a level that exists already must be the engine's own, and
// gets that list again. Any user may make a level under ProgramData first: one the engine may not use
// is set aside and made afresh, so that nobody can switch the logs off.
bool CreateLogFolder(std::string& folder)
{
    std::string base, refusal;
    if (!GetCommonAppDataPath(base, true))
        return false;
    std::vector<VnSetAsideLevel> setAside;
    const DWORD made = VnCreateOwnFolderPathSettingAside(base, {"Varnex", "VNLOGS", "VnInst"},
                                                         VnFolderReaders::Users, folder, refusal, setAside);
    // Set-aside levels are reported even when the folder is then made successfully.
    if (!setAside.empty())
        TellLogLevelsSetAside(setAside);
    if (made == ERROR_SUCCESS)
        return true;
    // A failure that comes with no refusal text writes nothing to standard error.
    if (!refusal.empty())
        TellLogFolderRefused(folder, refusal);
    return false;
}

enum class FileRoom
{
    Missing,
    Room,
    Full,
};

FileRoom RoomIn(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Any failure to read the attributes counts as Missing, not only a file that is absent.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return FileRoom::Missing;
    return data.nFileSizeLow < kMaxFileSize ? FileRoom::Room : FileRoom::Full;
}

// Only a REG_DWORD counts; anything else leaves the index as it was.
void ReadIndex(HKEY key, DWORD& index)
{
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExA(key, kIndexValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value))
        index = value;
}

void StoreIndex(HKEY key, DWORD index)
{
    RegSetValueExA(key, kIndexValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), sizeof(index));
}

} // namespace

DWORD CreateLog(const char* appName, const char* logName, const char* subName, BOOL fullLogs,
                CVnFileLog** log)
{
    if (!log || !ValidNames(appName, logName, subName))
        return ERROR_INVALID_PARAMETER;
    // Non-throwing new turns an allocation failure into ERROR_OUTOFMEMORY instead of an exception.
    auto* created = new (std::nothrow) CVnFileLog(fullLogs);
    if (!created)
        return ERROR_OUTOFMEMORY;
    const DWORD error = created->Open(appName, logName, subName);
    if (error != ERROR_SUCCESS) {
        // Release undoes the creation, and *log is left as the caller had it.
        created->Release();
        return error;
    }
    *log = created;
    return ERROR_SUCCESS;
}

CVnFileLog::CVnFileLog(BOOL fullLogs) : m_fullLogs(fullLogs) {}

CVnFileLog::~CVnFileLog()
{
    CloseFile();
}

LONG CVnFileLog::AddRef()
{
    return CVnRefCount::AddRef();
}

LONG CVnFileLog::Release()
{
    return CVnRefCount::Release();
}

DWORD CVnFileLog::Open(const char* appName, const char* logName, const char* subName)
{
    // An open object must be closed before it can be opened again.
    if (m_open)
        return VNLOG_ERROR_ALREADY_OPEN;
    if (!ValidNames(appName, logName, subName))
        return ERROR_INVALID_PARAMETER;
    try {
        std::string folder;
        // A folder that cannot be made is reported as ERROR_INVALID_PARAMETER.
        if (!CreateLogFolder(folder))
            return ERROR_INVALID_PARAMETER;
        // The names are copied into locals first, so an allocation failure leaves the members as
        // they were.
        std::string app = appName, log = logName;
        std::optional<std::string> sub;
        if (subName)
            sub = subName;
        m_appName = std::move(app);
        m_logName = std::move(log);
        m_subName = std::move(sub);
        m_folder = std::move(folder);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    // Stepping out of background mode around writes is considered only when IsVistaOrLater reports
    // true.
    m_backgroundMode = IsVistaOrLater();
    m_open = true;
    return ERROR_SUCCESS;
}

DWORD CVnFileLog::Close()
{
    if (!m_open)
        return VNLOG_ERROR_NOT_OPEN;
    // Close keeps the app id and the script name, so they carry over to a reopen.
    CloseFile();
    m_appName.clear();
    m_logName.clear();
    m_subName.reset();
    m_folder.clear();
    m_open = false;
    return ERROR_SUCCESS;
}

void CVnFileLog::CloseFile()
{
    if (m_file)
        FlushFileBuffers(m_file.Get());
    m_file.Reset();
    // Clearing the choice makes the first write after a reopen pick a file again and read the
    // registry index anew.
    m_fileChosen = false;
    m_fileError = ERROR_SUCCESS;
}

void CVnFileLog::SetAppId(const char* appId)
{
    // Only the first non-null id is kept; later calls change nothing.
    if (appId && !m_appId)
        m_appId = appId;
}

void CVnFileLog::SetScriptName(const char* path)
{
    // Only the file-name part of the path is kept, and only on the first call.
    if (path && !m_scriptName)
        m_scriptName = std::string(VnPath::FileName(path));
}

bool CVnFileLog::Passes(DWORD level) const
{
    return m_fullLogs || level >= kSeverity;
}

DWORD CVnFileLog::LogV(DWORD level, const char* format, va_list args)
{
    if (!format)
        return ERROR_INVALID_PARAMETER;
    char message[VNLOG_MESSAGE_CHARS];
    // vsnprintf cuts longer output to 4159 characters plus the terminator; only an encoding or
    // format error gives a negative result.
    if (vsnprintf(message, sizeof(message), format, args) < 0)
        return ERROR_INVALID_PARAMETER;
    return Write(level, message);
}

#define VN_FILELOG_LEVEL(name, level)                                                                        \
    DWORD CVnFileLog::name(const char* format, ...)                                                          \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        DWORD result = LogV(level, format, args);                                                            \
        va_end(args);                                                                                        \
        return result;                                                                                       \
    }

VN_FILELOG_LEVEL(LogDetail, VNLOG_DETAIL)
VN_FILELOG_LEVEL(LogWarning, VNLOG_WARNING)
VN_FILELOG_LEVEL(LogError, VNLOG_ERROR)
VN_FILELOG_LEVEL(LogCritical, VNLOG_CRITICAL)

DWORD CVnFileLog::Write(DWORD level, const char* text)
{
    // These checks come before the open check, so an empty text or a filtered level returns
    // ERROR_INVALID_PARAMETER even on a closed object.
    if (!NonEmpty(text) || !Passes(level))
        return ERROR_INVALID_PARAMETER;
    if (!m_open)
        return VNLOG_ERROR_NOT_OPEN;
    std::string line;
    try {
        line = FormatLine(level, text);
        // The file is chosen once per open: a failure is kept in m_fileError and returned by every
        // later write without trying again.
        if (!m_fileChosen) {
            m_fileChosen = true;
            m_fileError = OpenLogFile();
        }
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    if (!m_file)
        return m_fileError;
    // Leaving background mode succeeds only when the thread was in it; only then go back. A thread the
    // engine never put in it is not asked: that round trip would change nothing.
    const bool leftBackground =
        m_backgroundMode && ThreadInBackground() && SetThreadMode(THREAD_MODE_BACKGROUND_END);
    const DWORD result = AppendLine(line);
    if (leftBackground)
        SetThreadMode(THREAD_MODE_BACKGROUND_BEGIN);
    return result;
}

SYSTEMTIME CVnFileLog::LocalTime() const
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

bool CVnFileLog::ThreadInBackground() const
{
    return VnInBackgroundMode();
}

BOOL CVnFileLog::SetThreadMode(int mode)
{
    return SetThreadPriority(GetCurrentThread(), mode);
}

// Names are appended as plain text, never used as a format, and may be of any length.
std::string CVnFileLog::FormatPrefix() const
{
    const SYSTEMTIME now = LocalTime();
    // Twelve-hour clock: hour 0 shows as 12 AM, hour 12 as 12 PM, and hour 13 as 01 PM.
    const unsigned hour = now.wHour % 12 == 0 ? 12 : now.wHour % 12;
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "%02u/%02u/%u %02u:%02u:%02u %s", now.wMonth, now.wDay, now.wYear, hour,
             now.wMinute, now.wSecond, now.wHour < 12 ? "AM" : "PM");
    std::string prefix = stamp;
    // With both names set the prefix ends in " [script, appid]"; with one set, only that one
    // appears in brackets; with neither, there are no brackets.
    if (m_scriptName && m_appId)
        prefix += " [" + *m_scriptName + ", " + *m_appId + "]";
    else if (m_scriptName || m_appId)
        prefix += " [" + (m_scriptName ? *m_scriptName : *m_appId) + "]";
    return prefix;
}

std::string CVnFileLog::FormatLine(DWORD level, const char* text) const
{
    std::string line = FormatPrefix() + " -- ";
    if (const char* tag = LevelTag(level))
        line += std::string("(") + tag + ") ";
    line += text;
    // The text is never empty here, so back() is valid. A text that ends in '\n' keeps its own
    // ending; otherwise CRLF is added.
    if (line.back() != '\n')
        line += "\r\n";
    return line;
}

std::string CVnFileLog::FilePath(DWORD index) const
{
    char number[16];
    // For log name "Common", sub name "X" and index 7, the file is "Common_X007.log" in the log
    // folder.
    snprintf(number, sizeof(number), "%03lu.log", static_cast<unsigned long>(index));
    std::string name = m_logName;
    if (m_subName)
        name += "_" + *m_subName;
    return VnPath::Join(m_folder, name + number);
}

std::string CVnFileLog::ResultLogKeyPath() const
{
    // The key path is the Logs key, then the sub name when there is one, then ResultLog.
    std::string path = kLogsKey;
    if (m_subName)
        path = VnPath::Join(path, *m_subName);
    return VnPath::Join(path, kResultLogKey);
}

// The rotation state is kept only on machines where the vendor key exists.
CHKey CVnFileLog::OpenResultLogKey() const
{
    const std::string path = ResultLogKeyPath();
    CHKey key;
    // An existing key opened with full access is used first. Failing that, creation is tried only
    // after the vendor key opens for reading, and an empty CHKey sends the caller to the scan.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, kKeyAccess, key.Put()) == ERROR_SUCCESS)
        return key;
    CHKey vendor;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_READ | KEY_WOW64_32KEY, vendor.Put()) !=
        ERROR_SUCCESS)
        return CHKey();
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, kKeyAccess, nullptr, key.Put(),
                        nullptr) != ERROR_SUCCESS)
        return CHKey();
    return key;
}

CVnFileLog::FileChoice CVnFileLog::ChooseStoredIndex(HKEY key) const
{
    // m_index is the starting value, so an absent or non-DWORD registry value falls back to the
    // index this object last used, or 0 at first.
    DWORD index = m_index;
    ReadIndex(key, index);
    // An out-of-range index restarts at file 0, which is emptied and stored.
    if (index >= kMaxFiles)
        return {0, true, true};
    switch (RoomIn(FilePath(index))) {
    case FileRoom::Missing:
        // A missing file is created by the truncating open, and its index is stored.
        return {index, true, false};
    case FileRoom::Room:
        return {index, false, false};
    case FileRoom::Full:
    default:
        // A full file moves on and wraps: stored index 9 with a full 009 file gives file 0, which
        // is emptied, and 0 is stored.
        return {(index + 1) % kMaxFiles, true, true};
    }
}

// Without a stored index every object would start at file 000; moving on from a full one must not
// truncate the file that an earlier object moved on to, so take the first file that has room.
CVnFileLog::FileChoice CVnFileLog::FirstFileWithRoom() const
{
    // For example, with 000 and 001 full and 002 absent, this picks 2 and creates it; with all ten
    // files full, it empties file 0.
    for (DWORD index = 0; index < kMaxFiles; ++index) {
        const FileRoom room = RoomIn(FilePath(index));
        if (room != FileRoom::Full)
            return {index, room == FileRoom::Missing, false};
    }
    return {0, true, false};
}

DWORD CVnFileLog::OpenLogFile()
{
    CHKey key = OpenResultLogKey();
    const FileChoice choice = key ? ChooseStoredIndex(key.Get()) : FirstFileWithRoom();
    // Only ChooseStoredIndex sets store, and it runs only with a valid key.
    if (choice.store)
        StoreIndex(key.Get(), choice.index);
    // Remembered as the default for the next stored-index read after a reopen.
    m_index = choice.index;
    return OpenFile(FilePath(choice.index), choice.truncate);
}

// A handle with only FILE_APPEND_DATA writes at the end of the file in one step, so two objects that
// seek to the end at the same moment cannot overwrite each other's lines.
DWORD CVnFileLog::OpenFile(const std::string& path, bool truncate)
{
    DWORD error = ERROR_SUCCESS;
    // OPEN_ALWAYS creates the file if needed, and SetEndOfFile at the start position empties it.
    // This handle closes at the end of the scope, before the append handle is opened.
    if (truncate) {
        CHandle created = VnOpenOwnFile(path.c_str(), GENERIC_WRITE, kShare, OPEN_ALWAYS, kAttributes, error);
        if (!created)
            return error;
        if (!SetEndOfFile(created.Get()))
            return VnLastErrorOr(ERROR_WRITE_FAULT);
    }
    // OPEN_EXISTING relies on the file being there: either the truncating branch made it, or the
    // chosen file already had room.
    m_file = VnOpenOwnFile(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShare, OPEN_EXISTING, kAttributes,
                           error);
    return m_file ? ERROR_SUCCESS : error;
}

// The handle appends by itself: a seek first would change nothing.
DWORD CVnFileLog::AppendLine(const std::string& line)
{
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        return GetLastError();
    // A short write is reported as ERROR_WRITE_FAULT.
    return written == line.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}
