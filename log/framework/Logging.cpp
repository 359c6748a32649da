/*
 * The file sink. Initialise derives the log folder, the two log.ini paths and an optional
 * cross-process mutex from product, component and subName, and reads the settings once. Each Write
 * formats the line, optionally echoes it to the debugger, and then, holding the mutex, picks the
 * numbered file through ChooseLogFile. It opens that file for append or replace, writes a byte
 * order mark into an empty file, and stores a new LastLogIdx in the component's log.ini.
 */
#include "log/framework/Logging.h"

#include "log/framework/DebugOutput.h"
#include "log/framework/LogBuilder.h"
#include "log/framework/ReportLine.h"
#include "platform/DirectoryTree.h"
#include "platform/IniReader.h"
#include "platform/MutexHold.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <new>

namespace ETWLogging {

namespace {

const wchar_t kConfigSection[] = L"Config";
const wchar_t kIndexKey[] = L"LastLogIdx";
constexpr DWORD kMutexWaitMs = 7000;

// 0 for a missing or unreadable file, which ChooseLogFile treats as a file with room left.
uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// "Config" of one "log.ini"; nothing when the file does not exist.
ConfigLookup IniLookup(const std::wstring& path, Basalt::CObfuscatedIniReader* reader)
{
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
        reader->Load(path.c_str()) != ERROR_SUCCESS)
        return nullptr;
    return [reader](const wchar_t* key) -> std::optional<std::wstring> {
        std::wstring value;
        if (reader->GetString(kConfigSection, key, &value) != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    };
}

std::wstring MutexName(const std::wstring& product, const std::wstring& component)
{
    std::wstring name = L"Global\\Varnex.VNLOGS.";
    if (!product.empty())
        name += product + L'.';
    return name + component;
}

bool IsGiven(const wchar_t* text)
{
    return text && *text;
}

} // namespace

DWORD CLogging::Initialise(const wchar_t* product, const wchar_t* component, const wchar_t* subName,
                           bool serialise)
{
    // product and subName may be null but not empty; component must be given.
    if ((product && !*product) || !IsGiven(component) || (subName && !*subName))
        return ERROR_INVALID_PARAMETER;
    // Cleared first, so any failure below leaves Write returning 87.
    m_ready = false;
    try {
        std::wstring programData;
        if (!GetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, programData))
            return GetLastError();
        std::wstring root = VnPath::Join(programData, L"Varnex\\VNLOGS");
        m_product = product ? product : L"";
        m_component = component;
        m_subName = subName ? subName : L"";
        // The folder is VNLOGS\[product\]component, while the common log.ini lies at the VNLOGS
        // root.
        m_folder = VnPath::Join(m_product.empty() ? root : VnPath::Join(root, m_product), m_component);
        m_componentIni = VnPath::Join(m_folder, L"log.ini");
        m_commonIni = VnPath::Join(root, L"log.ini");
        DWORD error = ERROR_SUCCESS;
        if (!CreateDirectoryTree(m_folder.c_str(), &error))
            return error;
        ReadSettings();
        m_processId = GetCurrentProcessId();
        // Without serialise, no mutex is created.
        m_mutex.Reset(serialise ? CreateMutexW(nullptr, FALSE, MutexName(m_product, m_component).c_str())
                                : nullptr);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    m_ready = true;
    return ERROR_SUCCESS;
}

void CLogging::ReadSettings()
{
    Basalt::CObfuscatedIniReader componentReader, commonReader;
    m_settings = ResolveLogSettings(IniLookup(m_componentIni, &componentReader),
                                    IniLookup(m_commonIni, &commonReader));
}

std::wstring CLogging::FilePath(DWORD index) const
{
    // The index is padded to three digits, so component "Setup", subName "ui" and index 7 give
    // Setup_ui007.log.
    std::wstring number = std::to_wstring(index);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), L'0');
    std::wstring name = m_component;
    if (!m_subName.empty())
        name += L'_' + m_subName;
    return VnPath::Join(m_folder, name + number + L".log");
}

DWORD CLogging::Write(const char* file, const char* function, int line, DWORD level, const wchar_t* message)
{
    if (!m_ready || !message || !CDefaultLogBuilder::LevelName(level))
        return ERROR_INVALID_PARAMETER;
    if (!m_settings.enable || !IsLevelEnabled(level))
        return ERROR_SUCCESS;
    try {
        std::wstring text;
        BuildReportLine(m_settings, m_product, m_processId, file, function, line, level, message, &text);
        // The debugger copy is sent before the file write and does not depend on that write
        // succeeding.
        if (m_settings.options & kOptionDebugger)
            Basalt::WriteDebugOutput(text.c_str());
        return WriteLine(text);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD CLogging::WriteLine(const std::wstring& text)
{
    // Choosing the file, opening it, writing and storing the index all happen within this hold.
    CMutexHold hold(m_mutex.Get(), kMutexWaitMs);
    CHandle file;
    DWORD result = OpenLogFile(&file);
    if (result != ERROR_SUCCESS)
        return result;
    LARGE_INTEGER size{};
    // A UTF-16 byte order mark precedes the first line of an empty file; when the size cannot be
    // read, no mark is written.
    std::wstring bytes = GetFileSizeEx(file.Get(), &size) && size.QuadPart == 0 ? L"\xFEFF" + text : text;
    DWORD length = static_cast<DWORD>(bytes.size() * sizeof(wchar_t)), written = 0;
    if (!WriteFile(file.Get(), bytes.data(), length, &written, nullptr))
        return GetLastError();
    // A short write is reported as ERROR_WRITE_FAULT.
    return written == length ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// Append-only access makes every write land at the end of the file, even when a writer that did not
// get the mutex in time writes at the same moment.
DWORD CLogging::OpenLogFile(CHandle* file)
{
    // The index is read again on every write, so a rotation made by another process is seen.
    Basalt::CObfuscatedIniReader ini;
    std::optional<uint64_t> stored;
    if (ConfigLookup lookup = IniLookup(m_componentIni, &ini)) {
        if (std::optional<std::wstring> text = lookup(kIndexKey))
            stored = ParseConfigNumber(*text);
    }
    SLogFileChoice choice = ChooseLogFile(
        stored, [this](uint32_t index) { return FileSize(FilePath(index)); }, m_settings);
    // Replacing truncates, which takes write access; a truncated file's start is its end.
    DWORD access = GENERIC_READ | (choice.replace ? GENERIC_WRITE : FILE_APPEND_DATA);
    // CREATE_ALWAYS truncates the file or creates it, and OPEN_ALWAYS creates it only when
    // missing. The share flags let other writers and readers keep it open.
    file->Reset(CreateFileW(FilePath(choice.index).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, choice.replace ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!*file)
        return GetLastError();
    if (choice.storeIndex) {
        // An empty Path() here marks a reader that IniLookup did not load, so it is pointed at the
        // component file before the index is set.
        if (ini.Path().empty())
            ini.Load(m_componentIni.c_str());
        ini.SetString(kConfigSection, kIndexKey, std::to_wstring(choice.index).c_str());
    }
    return ERROR_SUCCESS;
}

} // namespace ETWLogging
