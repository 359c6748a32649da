#pragma once
#include "inf/InfFile.h"
#include "inf/VnSetupAPI.h"
#include "log/Logger.h"

#include <windows.h>

#include <setupapi.h>

#include <map>
#include <string>

// The folders of a script's "DestinationDirs" section, resolved through the target and the substituted
// directory-ID caches: one per file-list section, and the "DefaultDestDir" for copies without one.
class DestinationIDCache
{
public:
    DestinationIDCache(const VnDirIdCache& substituted, const VnDirIdCache& target, HINF inf,
                       CVnSetupAPI& setupApi, const CLogger& log);

    // Reads "DestinationDirs"; a missing section caches nothing. False on an unreadable line or an ID
    // that is not a positive decimal number.
    bool Build();
    bool FindSectionFolder(const std::string& section, std::string& folder) const;
    const std::string& GetDefaultFolder() const { return m_defaultFolder; }

private:
    enum class LineOutcome
    {
        Cached,
        Skipped,
        Failed,
    };
    LineOutcome CacheLine(INFCONTEXT* line);
    bool ReadField(INFCONTEXT* line, DWORD index, std::string& text) const;
    const std::string* FindFolder(DWORD id) const;

    const VnDirIdCache& m_substituted;
    const VnDirIdCache& m_target;
    HINF m_inf;
    CVnSetupAPI& m_setupApi;
    const CLogger& m_log;
    std::string m_defaultFolder;
    std::map<std::string, std::string> m_sectionFolders;
};
