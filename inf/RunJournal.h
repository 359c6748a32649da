#pragma once
// What one installation run created or reconfigured on the machine, in the order it happened: a failed
// run takes back exactly that, latest first, and never what was there before it. Data only, so this
// stays free of <windows.h>.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

enum class VnJournalKind
{
    ServiceCreated,
    ServiceChanged,
    FileCreated,
    FolderCreated,
    // A file the run overwrote.
    FileReplaced,
    RegistryKeyCreated,
    RegistryValueCreated,
    // A value the run overwrote; nothing kept its earlier data.
    RegistryValueReplaced,
};

// A registry key as a script names it: its root ("HKLM", "HKCU", ...), its path below the root and
// the view it lies in.
struct VnRegistryPlace
{
    std::string root;
    std::string path;
    bool view64 = false;
};

// What a service the run reconfigured had before; enough to give it its earlier start and program.
struct VnServiceConfig
{
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::string binaryPath;
    std::string loadOrderGroup;
    std::string displayName;
};

struct VnJournalEntry
{
    VnJournalKind kind = VnJournalKind::FileCreated;
    // The service's name, or the full path of the file or folder.
    std::string name;
    VnServiceConfig earlier;
    // Where the engine set a replaced file aside; empty when nothing kept it.
    std::string kept;
    // The key of a registry entry; name is then the value's name (empty: the key's default value).
    VnRegistryPlace key;
};

class CVnRunJournal
{
public:
    void ServiceCreated(const std::string& name);
    // Only the first change of a run is kept: a second one would record the run's own configuration.
    void ServiceChanged(const std::string& name, const VnServiceConfig& earlier);
    void FileCreated(const std::string& path);
    void FolderCreated(const std::string& path);
    void FileReplaced(const std::string& path);
    // The file the run replaces was moved to kept rather than deleted.
    void KeptAside(const std::string& path, const std::string& kept);

    // A child script's run, after what this run did so far.
    void Append(const CVnRunJournal& child);

    void RegistryKeyCreated(const VnRegistryPlace& key);
    void RegistryValueCreated(const VnRegistryPlace& key, const std::string& name);
    void RegistryValueReplaced(const VnRegistryPlace& key, const std::string& name);

    // Latest first: what was made on top of something else goes before it.
    std::vector<VnJournalEntry> UndoOrder() const;
    bool Empty() const { return m_entries.empty(); }

private:
    bool Holds(VnJournalKind kind, const std::string& name) const;
    bool Holds(VnJournalKind kind, const VnRegistryPlace& key, const std::string& name) const;
    void Add(VnJournalEntry entry);

    std::vector<VnJournalEntry> m_entries;
    // Kind and folded name of every entry: a run of thousands of files asks for each whether it holds it.
    std::unordered_set<std::string> m_names;
};
