#include "cleanup/CleanUp.h"

#include "cleanup/CleanUpMutex.h"
#include "cleanup/ProfileText.h"
#include "platform/DirectoryTree.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "platform/TextConvert.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr size_t kMaxSectionChars = 519;
constexpr int kRandomSectionAttempts = 50;
constexpr DWORD kSectionBufferChars = 32767;
constexpr DWORD kNamesBufferChars = 1024;
// Far beyond any real list; stops the growth on a file that keeps changing under us.
constexpr DWORD kMaxBufferChars = 64u << 20;

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// The private-profile readers answer size - 2 when the text did not fit: grow until it does.
template <class Read> DWORD ReadGrowing(DWORD initial, std::string& text, Read read)
{
    for (DWORD size = initial; size <= kMaxBufferChars; size *= 2) {
        try {
            text.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        const DWORD got = read(text.data(), size);
        if (got < size - 2) {
            text.resize(got);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_MORE_DATA;
}

DWORD ReadSection(const char* file, const char* section, std::string& lines)
{
    return ReadGrowing(kSectionBufferChars, lines, [&](char* buffer, DWORD size) {
        return GetPrivateProfileSectionA(section, buffer, size, file);
    });
}

DWORD ReadSectionNames(const char* file, std::string& names)
{
    return ReadGrowing(kNamesBufferChars, names, [&](char* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesA(buffer, size, file);
    });
}

bool SectionHasEntries(const char* file, const char* section)
{
    char probe[16];
    return GetPrivateProfileSectionA(section, probe, sizeof(probe), file) > 0;
}

// Writes what the platform keeps cached of the file and forgets it, so that later reads see the
// file as it is on disk after a move or a deletion.
void FlushProfileCache(const std::string& file)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

bool HasNoStrings(std::string_view buffer)
{
    return VnProfileText::ForEachString(buffer, [](std::string_view) { return false; });
}

DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

DWORD CreateFolderTree(const std::string& folder)
{
    const std::optional<std::wstring> wide = VnTryToWide(folder.c_str(), CP_ACP);
    if (!wide)
        return LastErrorOr(ERROR_INVALID_NAME);
    DWORD error = ERROR_SUCCESS;
    return CreateDirectoryTree(wide->c_str(), &error) ? ERROR_SUCCESS : error;
}

} // namespace

BOOL CreateCleanUp(const char* path, CCleanUp** list)
{
    if (!list)
        return FALSE;
    *list = nullptr;
    CCleanUp* created = new (std::nothrow) CCleanUp();
    if (!created)
        return FALSE;
    if (!created->_Init(path)) {
        created->Release();
        return FALSE;
    }
    *list = created;
    return TRUE;
}

BOOL CCleanUp::_Init(const char* path)
{
    m_log = CLogger("Cleanup");
    m_log.Detail("In CCleanUp::_Init()");
    if (!AssignWorkFile(path)) {
        if (path)
            m_log.Error("..Failed to assign working file from path %s for cleanup", path);
        else
            m_log.Error("..Failed to assign working file for cleanup");
        m_log.Detail("CCleanUp::_Init() returning FALSE");
        return FALSE;
    }
    m_log.Detail("..Successfully assigned working file %s for cleanup", m_file.c_str());
    m_log.Detail("CCleanUp::_Init() returning TRUE");
    return TRUE;
}

bool CCleanUp::AssignWorkFile(const char* path)
{
    if (!path) {
        if (_GetInstallerIniPath(m_file) == ERROR_SUCCESS)
            return true;
        m_log.Warning("Unable to build path to cleanup.ini");
        return false;
    }
    try {
        m_file = path;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !m_file.empty();
}

DWORD CCleanUp::_GetInstallerIniPath(std::string& path) const
{
    std::string built;
    if (!GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON, built)) {
        m_log.Error("Unable to get path to Program Files\\Common Files. Failed to build path to cleanup.ini");
        return ERROR_FILE_NOT_FOUND;
    }
    static const struct
    {
        const char* part;
        const char* error;
    } parts[] = {
        {"Varnex", "Unable to append Varnex to Program Files\\Common Files path"},
        {"Installer", "Unable to append Installer to Program Files\\Common Files\\Varnex path"},
        {"cleanup.ini",
         "Unable to append cleanup.ini to Program Files\\Common Files\\Varnex\\Installer path"},
    };
    for (const auto& step : parts) {
        built = VnPath::Join(built, step.part);
        if (built.size() >= MAX_PATH) {
            m_log.Error("%s", step.error);
            return ERROR_PATH_NOT_FOUND;
        }
    }
    path = std::move(built);
    return ERROR_SUCCESS;
}

DWORD CCleanUp::AddEntry(const char* section, const char* item, const char* value)
{
    if (IsEmpty(section) || IsEmpty(item) || strlen(section) > kMaxSectionChars) {
        m_log.Error("Parameters to CCleanUp::AddEntry() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.SetAppId(section);
    // Every deferred registration gets a section of its own: one item name, many entries.
    const std::string name =
        value && lstrcmpiA(item, "regsvr32.exe") == 0 ? UnusedRandomSection(section) : section;
    if (!WritePrivateProfileStringA(name.c_str(), item, value, m_file.c_str())) {
        const DWORD error = LastErrorOr(ERROR_WRITE_FAULT);
        m_log.Error("..Could not create entry %s=%s under section [%s] in file %s. Error: %lu", item,
                    value ? value : "", name.c_str(), m_file.c_str(), error);
        return error;
    }
    m_log.Detail("..Successfully created entry %s=%s under section [%s] in file %s", item, value ? value : "",
                 name.c_str(), m_file.c_str());
    return ERROR_SUCCESS;
}

std::string CCleanUp::UnusedRandomSection(const std::string& section) const
{
    srand(static_cast<unsigned>(time(nullptr)));
    std::string name;
    for (int attempt = 1; attempt <= kRandomSectionAttempts; ++attempt) {
        name = section + std::to_string(rand());
        if (!SectionHasEntries(m_file.c_str(), name.c_str()))
            break;
        m_log.Warning("..Generated section name %s matches existing (attempt %d)", name.c_str(), attempt);
    }
    return name;
}

DWORD CCleanUp::DeleteAllEntries(const char* section)
{
    m_log.Detail("In CCleanUp::DeleteAllEntries()");
    if (IsEmpty(section)) {
        m_log.Error("Parameters to CCleanUp::DeleteAllEntries() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to delete all entries under [%s]", section);
    DWORD result = ERROR_SUCCESS;
    std::string lines;
    if (!VnPath::IsFile(m_file)) {
        m_log.Error("File %s does not exist. Nothing to delete", m_file.c_str());
        result = ERROR_FILE_NOT_FOUND;
    } else if ((result = ReadSection(m_file.c_str(), section, lines)) == ERROR_NOT_ENOUGH_MEMORY) {
        m_log.Critical("FATAL. Could not allocate memory");
    } else if (result != ERROR_SUCCESS) {
        m_log.Error("..::GetPrivateProfileSection(%s) failed. Not enough space to hold all entries", section);
    } else {
        m_log.Detail("..Enumerating entries in section %s and deleting each one", section);
        VnProfileText::ForEachString(lines, [&](std::string_view line) {
            const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
            if (!entry.value)
                return true;
            const std::string key(entry.key);
            m_log.Detail("..Deleting entry %s from section [%s]", key.c_str(), section);
            const DWORD error = AddEntry(section, key.c_str(), nullptr);
            if (result == ERROR_SUCCESS)
                result = error;
            return true;
        });
    }
    m_log.Detail("CCleanUp::DeleteAllEntries() returns");
    return result;
}

DWORD CCleanUp::CopyCleanupToInstaller()
{
    m_log.Detail("In CCleanUp::CopyCleanupToInstaller()");
    if (!VnPath::IsFile(m_file)) {
        m_log.Error("File %s does not exist. Nothing to copy over", m_file.c_str());
        return ERROR_FILE_NOT_FOUND;
    }
    std::string common;
    if (!GetShellFolderPath(CSIDL_PROGRAM_FILES_COMMON, common)) {
        m_log.Error("Could not get the path to common files folder. Not copying ini file %s", m_file.c_str());
        return ERROR_PATH_NOT_FOUND;
    }
    const std::string folder = VnPath::Join(common, "Varnex\\Installer");
    const std::string target = VnPath::Join(folder, "cleanup.ini");
    if (!VnPath::IsDirectory(folder)) {
        if (const DWORD error = CreateFolderTree(folder)) {
            m_log.Error("Unable to create installer folder %s for cleanup ini. Not copying ini file %s",
                        folder.c_str(), m_file.c_str());
            return error;
        }
        m_log.Detail("..Created directory %s", folder.c_str());
    }
    if (lstrcmpiA(target.c_str(), m_file.c_str()) == 0) {
        m_log.Warning("File %s is already at the destination location (%s). Not doing anything",
                      m_file.c_str(), target.c_str());
        return ERROR_SUCCESS;
    }
    FlushProfileCache(m_file);
    DWORD result;
    if (!VnPath::Exists(target)) {
        m_log.Detail("..File %s does not exist. Directly moving from source %s", target.c_str(),
                     m_file.c_str());
        result = MoveIntoInstallerList(target);
    } else {
        m_log.Detail(
            "..File %s already exists. We need to append the contents of the current file(%s) to this "
            "file",
            target.c_str(), m_file.c_str());
        result = MergeIntoInstallerList(target);
    }
    if (result == ERROR_SUCCESS) {
        m_file = target;
        m_log.Detail("..Set new cleanup workfile to %s", m_file.c_str());
    } else {
        m_log.Error("..Entries of %s could not be put into %s. Keeping %s as cleanup workfile",
                    m_file.c_str(), target.c_str(), m_file.c_str());
    }
    m_log.Detail("CCleanUp::CopyCleanupToInstaller() returns");
    return result;
}

// A move can fail where a merge still works (another volume, a reader holding the file open).
DWORD CCleanUp::MoveIntoInstallerList(const std::string& target)
{
    if (MoveFileExA(m_file.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED))
        return ERROR_SUCCESS;
    m_log.Error("..There was an error when moving file %s to %s. Error: %lu", m_file.c_str(), target.c_str(),
                GetLastError());
    m_log.Warning("..Merging the contents of %s into %s instead", m_file.c_str(), target.c_str());
    return MergeIntoInstallerList(target);
}

// The private file goes only once every entry is in the target: it is the last copy of them.
DWORD CCleanUp::MergeIntoInstallerList(const std::string& target)
{
    if (const DWORD error = _MergeIniFiles(m_file.c_str(), target.c_str()))
        return error;
    FlushProfileCache(m_file);
    if (!DeleteFileA(m_file.c_str()))
        m_log.Warning("..Unable to delete file %s after merging it into %s. Error: %lu", m_file.c_str(),
                      target.c_str(), GetLastError());
    return ERROR_SUCCESS;
}

DWORD CCleanUp::_MergeIniFiles(const char* source, const char* target)
{
    m_log.Detail("In CCleanUp::_MergeIniFiles()");
    if (IsEmpty(source) || IsEmpty(target)) {
        m_log.Error("Parameters to CCleanUp::_MergeIniFiles() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    std::string names;
    DWORD result = ReadSectionNames(source, names);
    if (result == ERROR_NOT_ENOUGH_MEMORY) {
        m_log.Critical("FATAL. Could not allocate memory");
        return result;
    }
    if (result != ERROR_SUCCESS) {
        m_log.Error(
            "..::GetPrivateProfileSectionNames(%s) failed. Not enough space to hold all section names",
            source);
        return result;
    }
    if (HasNoStrings(names)) {
        m_log.Error("File %s exists but there are no sections to process. Cannot merge", source);
        return ERROR_SUCCESS;
    }
    {
        CCleanUpMutex lock(m_log, "merge", "executing merge");
        m_log.Detail("..Enumerating sections and processing each one");
        VnProfileText::ForEachString(names, [&](std::string_view name) {
            result = MergeSection(std::string(name).c_str(), source, target);
            return result == ERROR_SUCCESS;
        });
    }
    m_log.Detail("CCleanUp::_MergeIniFiles() returns");
    return result;
}

// Stops at the first entry that cannot be written: the target is then not writable at all.
DWORD CCleanUp::MergeSection(const char* section, const char* source, const char* target)
{
    m_log.Detail("..Processing section %s", section);
    std::string lines;
    const DWORD read = ReadSection(source, section, lines);
    if (read == ERROR_NOT_ENOUGH_MEMORY) {
        m_log.Critical("FATAL. Could not allocate memory");
        return read;
    }
    if (read != ERROR_SUCCESS) {
        m_log.Error("..::GetPrivateProfileSection(%s) failed. Not enough space to hold all entries", section);
        return read;
    }
    if (lines.empty())
        return ERROR_SUCCESS;
    m_log.Detail("..Enumerating entries in section %s and processing each one", section);
    DWORD result = ERROR_SUCCESS;
    VnProfileText::ForEachString(lines, [&](std::string_view line) {
        const std::string text(line);
        m_log.Detail("..Writing entry %s into section [%s] of file %s", text.c_str(), section, target);
        const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
        // A line without '=' is an item without a kind, which the cleanup run deletes; "item=" keeps
        // that meaning, where writing no value would delete the target's entry instead.
        const std::string key(entry.key), value(entry.value.value_or(std::string_view()));
        if (WritePrivateProfileStringA(section, key.c_str(), value.c_str(), target))
            return true;
        result = LastErrorOr(ERROR_WRITE_FAULT);
        m_log.Error("..Could not write entry %s into section [%s] of file %s. Error: %lu", text.c_str(),
                    section, target, result);
        return false;
    });
    return result;
}

DWORD CCleanUp::DeleteCleanupFromInstaller()
{
    m_log.Detail("In CCleanUp::DeleteCleanupFromInstaller()");
    std::string path;
    if (const DWORD error = _GetInstallerIniPath(path)) {
        m_log.Error("Could not get the path to common files folder. Cannot delete ini file");
        return error;
    }
    if (!VnPath::Exists(path)) {
        m_log.Detail("Cleanup ini does not exist at %s. Nothing to delete", path.c_str());
        return ERROR_SUCCESS;
    }
    FlushProfileCache(path);
    if (!DeleteFileA(path.c_str())) {
        const DWORD error = LastErrorOr(ERROR_ACCESS_DENIED);
        m_log.Error("Unable to delete cleanup ini at %s. Error %lu", path.c_str(), error);
        return error;
    }
    m_log.Detail("Successfully deleted cleanup ini at %s", path.c_str());
    return ERROR_SUCCESS;
}
