/*
 * Sets up the cleanup list, gathers its entries and writes them. CreateCleanUp allocates a list
 * and runs _Init, which picks the work file: either the given path, or the machine-wide
 * cleanup.ini under Common Files, which marks the list shared. AddEntry checks each entry and
 * queues it by section in m_gathered under m_lock. Nothing reaches disk until Commit writes every
 * gathered section through one CListFileRewrite, and for the shared list it does so only while
 * holding the cleanup mutex. DeleteAllEntries commits, reads the section back from the file,
 * queues a withdrawal for each keyed line and commits again.
 */
#include "cleanup/CleanUp.h"

#include "cleanup/ProfileFile.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "platform/StepClock.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// Longest section name AddEntry accepts; a 520-character name is refused with
// ERROR_INVALID_PARAMETER.
constexpr size_t kMaxSectionChars = 519;
// After the 50th colliding name the loop stops and the last name is used anyway.
constexpr int kRandomSectionAttempts = 50;

// Null and "" count alike, so callers need only one check.
bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// Only a nonzero count matters, so 16 characters are enough: a longer section is truncated but
// still returns more than 0, and a missing section or file returns 0.
bool SectionHasEntries(const char* file, const char* section)
{
    char probe[16];
    return GetPrivateProfileSectionA(section, probe, sizeof(probe), file) > 0;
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
    // The destructor is protected, so a failed list is dropped through Release; its Commit finds
    // nothing gathered and returns at once.
    if (!created->_Init(path)) {
        created->Release();
        return FALSE;
    }
    *list = created;
    return TRUE;
}

// What a run gathered after its last section still belongs in the list.
CCleanUp::~CCleanUp()
{
    // The result is dropped; on a failure the entries are lost with the object.
    Commit();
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
    // No path selects the machine-wide list, which is shared with other processes and so written
    // only under the cleanup mutex.
    if (!path) {
        m_shared = true;
        if (_GetInstallerIniPath(m_file) == ERROR_SUCCESS)
            return true;
        m_log.Warning("Unable to build path to cleanup.ini");
        return false;
    }
    // A failed allocation during the copy becomes false, and so does an empty path.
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
    // Each part is appended and checked before the next one. For example, if Common Files plus
    // \Varnex already reaches 260 characters, the Varnex message is logged and 3 is returned.
    for (const auto& step : parts) {
        built = VnPath::Join(built, step.part);
        if (built.size() >= MAX_PATH) {
            m_log.Error("%s", step.error);
            return ERROR_PATH_NOT_FOUND;
        }
    }
    // path is left untouched on every failure.
    path = std::move(built);
    return ERROR_SUCCESS;
}

DWORD CCleanUp::AddEntry(const char* section, const char* item, const char* value)
{
    if (IsEmpty(section) || IsEmpty(item) || strlen(section) > kMaxSectionChars) {
        m_log.Error("Parameters to CCleanUp::AddEntry() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    // Tags the log lines that follow with the section's application id.
    m_log.SetAppId(section);
    // The cleanup run starts the program as SYSTEM from a folder of its own: a bare or relative name
    // would be looked for there, and in the folders of the system's search.
    if (value && !VnCleanupEntry::Parse(value).Deletes() && !VnPath::IsFull(item)) {
        m_log.Error("..Could not create entry %s=%s under section [%s] in file %s: a program to run after "
                    "the restart must be named by its full path",
                    item, value, section, m_file.c_str());
        return ERROR_BAD_PATHNAME;
    }
    if (value && !VnProfileText::ItemReadsBack(item, value)) {
        m_log.Error("..Could not create entry %s=%s under section [%s] in file %s: the line would not read "
                    "back as this item",
                    item, value, section, m_file.c_str());
        return ERROR_INVALID_NAME;
    }
    // The checks above use only the arguments, so the lock is taken just for the shared state.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Every deferred registration gets a section of its own: one item name, many entries.
    const std::string name =
        value && lstrcmpiA(std::string(VnPath::FileName(item)).c_str(), "regsvr32.exe") == 0
            ? UnusedRandomSection(section)
            : section;
    // Sections keep the order of their first entry, which is the order Commit writes them in; a
    // repeated section appends to its existing changes.
    auto gathered = std::find_if(m_gathered.begin(), m_gathered.end(),
                                 [&](const SectionChanges& changes) { return changes.first == name; });
    if (gathered == m_gathered.end())
        gathered = m_gathered.insert(m_gathered.end(), SectionChanges(name, {}));
    // A null value is stored as nullopt, which the rewrite treats as a withdrawal.
    gathered->second.push_back({item, value ? std::optional<std::string>(value) : std::nullopt});
    return ERROR_SUCCESS;
}

std::string CCleanUp::UnusedRandomSection(const std::string& section) const
{
    // The seed changes only once a second, so two calls within one second draw the same numbers.
    // The earlier name is then already gathered and the loop goes on to the next rand().
    srand(static_cast<unsigned>(time(nullptr)));
    std::string name;
    for (int attempt = 1; attempt <= kRandomSectionAttempts; ++attempt) {
        // For example, section "{A}" with rand() 4711 gives "{A}4711".
        name = section + std::to_string(rand());
        // A name is refused if it is already queued in memory or already has lines in the file.
        if (!IsGathered(name) && !SectionHasEntries(m_file.c_str(), name.c_str()))
            break;
        m_log.Warning("..Generated section name %s matches existing (attempt %d)", name.c_str(), attempt);
    }
    return name;
}

bool CCleanUp::IsGathered(const std::string& section) const
{
    return std::any_of(m_gathered.begin(), m_gathered.end(),
                       [&](const SectionChanges& changes) { return changes.first == section; });
}

DWORD CCleanUp::Commit()
{
    CVnStepScope list(VnStep::List);
    // The mutex is recursive, so DeleteAllEntries can call this while it holds the lock.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // With nothing gathered, neither the file nor the cleanup mutex is touched.
    if (m_gathered.empty())
        return ERROR_SUCCESS;
    if (!m_shared)
        return WriteGathered();
    // If the mutex is not owned within m_mutexWait, its error is returned and the entries stay
    // gathered for a later Commit.
    CCleanUpMutex shared(m_log, "writing", "writing the cleanup list", m_mutexWait);
    return shared.Owned() ? WriteGathered() : shared.Error();
}

DWORD CCleanUp::WriteGathered()
{
    // The first failing step stops the rest, and m_gathered is kept whole, so the next Commit
    // writes every section again.
    CListFileRewrite rewrite(m_file, m_log);
    DWORD error = rewrite.Begin();
    for (auto changes = m_gathered.begin(); error == ERROR_SUCCESS && changes != m_gathered.end(); ++changes)
        error = rewrite.Change(changes->first, changes->second);
    if (error == ERROR_SUCCESS)
        error = rewrite.Replace();
    if (error != ERROR_SUCCESS) {
        m_log.Error("..Could not write the entries gathered for %s into %s. Error: %lu", m_file.c_str(),
                    rewrite.NewFile().c_str(), error);
        return error;
    }
    // This has to run before the clear, since it reads m_gathered.
    LogCreated();
    m_log.Detail("..Wrote the entries of %u sections into %s", static_cast<unsigned>(m_gathered.size()),
                 m_file.c_str());
    m_gathered.clear();
    return ERROR_SUCCESS;
}

// Once they are on disk: a list that could not be written created nothing.
void CCleanUp::LogCreated() const
{
    // Only entries with a value are logged; withdrawals are not.
    for (const auto& [section, changes] : m_gathered)
        for (const VnProfileText::Change& change : changes)
            if (change.value)
                m_log.Detail("..Successfully created entry %s=%s under section [%s] in file %s",
                             change.item.c_str(), change.value->c_str(), section.c_str(), m_file.c_str());
}

DWORD CCleanUp::DeleteAllEntries(const char* section)
{
    m_log.Detail("In CCleanUp::DeleteAllEntries()");
    if (IsEmpty(section)) {
        m_log.Error("Parameters to CCleanUp::DeleteAllEntries() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to delete all entries under [%s]", section);
    // Held across both commits, so entries from other threads wait rather than land between the
    // read and the withdrawal.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Committing first lets the read below see entries gathered earlier in this run.
    DWORD result = Commit();
    std::string lines;
    if (result != ERROR_SUCCESS) {
        // Reported by the commit; withdrawing from a file that lacks entries would miss them.
    } else if (!VnPath::IsFile(m_file)) {
        // A run that recorded nothing has nothing to withdraw: no error for support to chase.
        m_log.Detail("File %s does not exist. Nothing to delete", m_file.c_str());
    } else if ((result = VnProfileFile::ReadSection(m_file, section, lines)) == ERROR_NOT_ENOUGH_MEMORY) {
        m_log.Critical("FATAL. Could not allocate memory");
    } else if (result != ERROR_SUCCESS) {
        // Any failure other than running out of memory ends here, and its code is returned
        // unchanged.
        m_log.Error("..::GetPrivateProfileSection(%s) failed. Not enough space to hold all entries", section);
    } else {
        m_log.Detail("..Enumerating entries in section %s and deleting each one", section);
        // Lines without '=' are skipped. A null value bypasses the full-path, read-back and
        // regsvr32 branches of AddEntry, so each withdrawal stays in this section.
        VnProfileText::ForEachString(lines, [&](std::string_view line) {
            const VnProfileText::Entry entry = VnProfileText::SplitEntry(line);
            if (!entry.value)
                return true;
            const std::string key(entry.key);
            m_log.Detail("..Deleting entry %s from section [%s]", key.c_str(), section);
            AddEntry(section, key.c_str(), nullptr);
            return true;
        });
        // Writes the queued withdrawals; this result is the one returned.
        result = Commit();
    }
    m_log.Detail("CCleanUp::DeleteAllEntries() returns");
    return result;
}
