/*
 * Keeps an ordered list of what one run created, replaced or reconfigured, alongside a set of
 * kind-prefixed folded names, so the file, folder and service recorders can skip a name they
 * already hold without scanning the list. The registry recorders scan the list instead, comparing
 * root, path and name case-insensitively and the view exactly. Each recorder drops a repeat, or an
 * entry that an earlier one already covers. UndoOrder hands the list back newest first for taking
 * back.
 */
#include "inf/RunJournal.h"

#include "inf/script/ScriptText.h"

#include <algorithm>
#include <utility>

namespace {

// One letter per kind keeps the kinds apart: FileCreated, the third kind, gives 'C' plus the
// folded path, so a FileCreated and a FileReplaced entry for the same path never collide.
std::string NameKey(VnJournalKind kind, const std::string& name)
{
    return static_cast<char>('A' + static_cast<int>(kind)) + VnFoldedCp1252(name);
}

} // namespace

bool CVnRunJournal::Holds(VnJournalKind kind, const std::string& name) const
{
    return m_names.count(NameKey(kind, name)) != 0;
}

void CVnRunJournal::Add(VnJournalEntry entry)
{
    m_names.insert(NameKey(entry.kind, entry.name));
    m_entries.push_back(std::move(entry));
}

// Two lines of a section often name the same key: it is taken back once.
bool CVnRunJournal::Holds(VnJournalKind kind, const VnRegistryPlace& key, const std::string& name) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const VnJournalEntry& entry) {
        return entry.kind == kind && entry.key.view64 == key.view64 &&
               VnSameIgnoringCase(entry.key.root, key.root) && VnSameIgnoringCase(entry.key.path, key.path) &&
               VnSameIgnoringCase(entry.name, name);
    });
}

void CVnRunJournal::ServiceCreated(const std::string& name)
{
    Add({VnJournalKind::ServiceCreated, name, {}, {}, {}});
}

void CVnRunJournal::ServiceChanged(const std::string& name, const VnServiceConfig& earlier)
{
    // A service this run created needs no earlier configuration, because taking back deletes it
    // whole.
    if (Holds(VnJournalKind::ServiceCreated, name) || Holds(VnJournalKind::ServiceChanged, name))
        return;
    Add({VnJournalKind::ServiceChanged, name, earlier, {}, {}});
}

void CVnRunJournal::FileCreated(const std::string& path)
{
    if (!Holds(VnJournalKind::FileCreated, path))
        Add({VnJournalKind::FileCreated, path, {}, {}, {}});
}

void CVnRunJournal::FolderCreated(const std::string& path)
{
    if (!Holds(VnJournalKind::FolderCreated, path))
        Add({VnJournalKind::FolderCreated, path, {}, {}, {}});
}

void CVnRunJournal::FileReplaced(const std::string& path)
{
    // A file this run created was absent before, so deleting it on undo is already right;
    // recording it as replaced would look for an earlier copy that never existed.
    if (!Holds(VnJournalKind::FileCreated, path) && !Holds(VnJournalKind::FileReplaced, path))
        Add({VnJournalKind::FileReplaced, path, {}, {}, {}});
}

void CVnRunJournal::KeptAside(const std::string& path, const std::string& kept)
{
    // Each FileReplaced entry for path that has no kept location yet takes this one; an entry that
    // already has one keeps it.
    for (VnJournalEntry& entry : m_entries)
        if (entry.kind == VnJournalKind::FileReplaced && VnSameIgnoringCase(entry.name, path) &&
            entry.kept.empty())
            entry.kept = kept;
}

void CVnRunJournal::Append(const CVnRunJournal& child)
{
    for (const VnJournalEntry& entry : child.m_entries)
        Add(entry);
}

void CVnRunJournal::RegistryKeyCreated(const VnRegistryPlace& key)
{
    if (!Holds(VnJournalKind::RegistryKeyCreated, key, {}))
        Add({VnJournalKind::RegistryKeyCreated, {}, {}, {}, key});
}

void CVnRunJournal::RegistryValueCreated(const VnRegistryPlace& key, const std::string& name)
{
    if (!Holds(VnJournalKind::RegistryValueCreated, key, name))
        Add({VnJournalKind::RegistryValueCreated, name, {}, {}, key});
}

void CVnRunJournal::RegistryValueReplaced(const VnRegistryPlace& key, const std::string& name)
{
    if (!Holds(VnJournalKind::RegistryValueReplaced, key, name))
        Add({VnJournalKind::RegistryValueReplaced, name, {}, {}, key});
}

std::vector<VnJournalEntry> CVnRunJournal::UndoOrder() const
{
    return std::vector<VnJournalEntry>(m_entries.rbegin(), m_entries.rend());
}
