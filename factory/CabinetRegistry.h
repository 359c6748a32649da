#pragma once
#include <mutex>
#include <string>
#include <vector>

// The cabinets a factory preparation's scripts extracted, each with its extraction folder and the
// names of its files that the scripts copied into the layout. One per process, filled by every
// script object of the run (nested ones too) and read once for the cabinet manifest.
struct VnCabinetEntry
{
    std::string cabinet;
    std::string folder;
    // Each name once (case ignored), in the order first recorded.
    std::vector<std::string> files;
};

class CCabinetRegistry
{
public:
    static CCabinetRegistry& Process();

    // False when the cabinet (case ignored) is already registered; the entry then stays as it was.
    bool Add(const std::string& cabinet, const std::string& folder);
    // Adds the name to every entry extracted into sourceFolder (case ignored).
    void RecordFile(const std::string& fileName, const std::string& sourceFolder);
    std::vector<VnCabinetEntry> Entries() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<VnCabinetEntry> m_entries;
};
