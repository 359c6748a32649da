#include "inf/RunJournal.h"

#include "inf/script/ScriptText.h"

#include <algorithm>

bool CVnRunJournal::Holds(VnJournalKind kind, const std::string& name) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const VnJournalEntry& entry) {
        return entry.kind == kind && VnSameIgnoringCase(entry.name, name);
    });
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
    m_entries.push_back({VnJournalKind::ServiceCreated, name, {}, {}, {}});
}

void CVnRunJournal::ServiceChanged(const std::string& name, const VnServiceConfig& earlier)
{
    if (Holds(VnJournalKind::ServiceCreated, name) || Holds(VnJournalKind::ServiceChanged, name))
        return;
    m_entries.push_back({VnJournalKind::ServiceChanged, name, earlier, {}, {}});
}

void CVnRunJournal::FileCreated(const std::string& path)
{
    if (!Holds(VnJournalKind::FileCreated, path))
        m_entries.push_back({VnJournalKind::FileCreated, path, {}, {}, {}});
}

void CVnRunJournal::FolderCreated(const std::string& path)
{
    if (!Holds(VnJournalKind::FolderCreated, path))
        m_entries.push_back({VnJournalKind::FolderCreated, path, {}, {}, {}});
}

void CVnRunJournal::FileReplaced(const std::string& path)
{
    if (!Holds(VnJournalKind::FileCreated, path) && !Holds(VnJournalKind::FileReplaced, path))
        m_entries.push_back({VnJournalKind::FileReplaced, path, {}, {}, {}});
}

void CVnRunJournal::KeptAside(const std::string& path, const std::string& kept)
{
    for (VnJournalEntry& entry : m_entries)
        if (entry.kind == VnJournalKind::FileReplaced && VnSameIgnoringCase(entry.name, path) &&
            entry.kept.empty())
            entry.kept = kept;
}

void CVnRunJournal::Append(const CVnRunJournal& child)
{
    m_entries.insert(m_entries.end(), child.m_entries.begin(), child.m_entries.end());
}

void CVnRunJournal::RegistryKeyCreated(const VnRegistryPlace& key)
{
    if (!Holds(VnJournalKind::RegistryKeyCreated, key, {}))
        m_entries.push_back({VnJournalKind::RegistryKeyCreated, {}, {}, {}, key});
}

void CVnRunJournal::RegistryValueCreated(const VnRegistryPlace& key, const std::string& name)
{
    if (!Holds(VnJournalKind::RegistryValueCreated, key, name))
        m_entries.push_back({VnJournalKind::RegistryValueCreated, name, {}, {}, key});
}

void CVnRunJournal::RegistryValueReplaced(const VnRegistryPlace& key, const std::string& name)
{
    if (!Holds(VnJournalKind::RegistryValueReplaced, key, name))
        m_entries.push_back({VnJournalKind::RegistryValueReplaced, name, {}, {}, key});
}

std::vector<VnJournalEntry> CVnRunJournal::UndoOrder() const
{
    return std::vector<VnJournalEntry>(m_entries.rbegin(), m_entries.rend());
}
