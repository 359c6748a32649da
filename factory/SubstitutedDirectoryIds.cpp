/*
 * Points the script's substituted directory IDs at their substituted paths in SetupAPI for the
 * object's lifetime. The destructor points each one back at the path recorded for it in the
 * written cache. The object holds references to both caches, the SetupAPI wrapper and the log, so
 * all of them must outlive it.
 */
#include "factory/SubstitutedDirectoryIds.h"

UseSubstitutedDirectoryIds::UseSubstitutedDirectoryIds(const VnDirIdCache& written,
                                                       const VnDirIdCache& substituted, HINF inf,
                                                       CVnSetupAPI& setupApi, const CLogger& log)
    : m_written(written), m_substituted(substituted), m_inf(inf), m_setupApi(setupApi), m_log(log)
{
    if (m_substituted.empty()) {
        m_log.Detail("No substituted directory IDs in the directory id cache.");
        return;
    }
    for (const auto& [id, path] : m_substituted) {
        if (!m_setupApi.SetDirectoryId(m_inf, id, path.c_str()))
            m_log.Error("[UseSubstitutedDirectoryIds] SetupSetDirectoryId failed for id '%lu'. GLE: '%lu'",
                        id, GetLastError());
    }
}

UseSubstitutedDirectoryIds::~UseSubstitutedDirectoryIds()
{
    if (m_substituted.empty()) {
        m_log.Detail("[~UseSubstitutedDirectoryIds] No substituted directory IDs in the directory id cache.");
        return;
    }
    for (const auto& entry : m_substituted) {
        auto written = m_written.find(entry.first);
        // A substituted ID with no written entry is left pointing at its substituted path.
        if (written == m_written.end()) {
            m_log.Error("No associated directory id (%lu) saved for the substituted value.", entry.first);
            continue;
        }
        if (!m_setupApi.SetDirectoryId(m_inf, written->first, written->second.c_str()))
            m_log.Error("[~UseSubstitutedDirectoryIds] SetupSetDirectoryId failed for id '%lu'. GLE: '%lu'",
                        written->first, GetLastError());
    }
}
