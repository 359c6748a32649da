/*
 * Keeps one lock-guarded list of extracted cabinets for the process. Add registers a cabinet with
 * its folder, RecordFile attaches copied file names to entries by folder, and Entries hands out a
 * copy for the manifest writer. Every comparison of names and folders ignores case.
 */
#include "factory/CabinetRegistry.h"

#include <algorithm>
#include <cctype>

namespace {

// Compares byte by byte after tolower; the casts keep negative chars inside tolower's range, and
// texts of different lengths never match.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

CCabinetRegistry& CCabinetRegistry::Process()
{
    // Built on the first call; every later call gets the same object.
    static CCabinetRegistry registry;
    return registry;
}

bool CCabinetRegistry::Add(const std::string& cabinet, const std::string& folder)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const VnCabinetEntry& entry : m_entries)
        if (EqualsNoCase(entry.cabinet, cabinet))
            return false;
    m_entries.push_back({cabinet, folder, {}});
    return true;
}

void CCabinetRegistry::RecordFile(const std::string& fileName, const std::string& sourceFolder)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (VnCabinetEntry& entry : m_entries) {
        // A file copied from a folder that no cabinet was extracted into matches no entry and is
        // dropped.
        if (!EqualsNoCase(entry.folder, sourceFolder))
            continue;
        bool known = std::any_of(entry.files.begin(), entry.files.end(),
                                 [&](const std::string& file) { return EqualsNoCase(file, fileName); });
        if (!known)
            entry.files.push_back(fileName);
    }
}

std::vector<VnCabinetEntry> CCabinetRegistry::Entries() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

void CCabinetRegistry::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}
