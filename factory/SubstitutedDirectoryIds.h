#pragma once
#include "inf/InfFile.h"
#include "inf/VnSetupAPI.h"
#include "log/Logger.h"

#include <windows.h>

#include <setupapi.h>

// For its lifetime the script's redirected directory IDs resolve, in SetupAPI, into the output
// folder; afterwards they resolve to the paths the script wrote again. A failure to switch one ID is
// logged and the others still switch.
class UseSubstitutedDirectoryIds
{
public:
    UseSubstitutedDirectoryIds(const VnDirIdCache& written, const VnDirIdCache& substituted, HINF inf,
                               CVnSetupAPI& setupApi, const CLogger& log);
    ~UseSubstitutedDirectoryIds();
    UseSubstitutedDirectoryIds(const UseSubstitutedDirectoryIds&) = delete;
    UseSubstitutedDirectoryIds& operator=(const UseSubstitutedDirectoryIds&) = delete;

private:
    const VnDirIdCache& m_written;
    const VnDirIdCache& m_substituted;
    HINF m_inf;
    CVnSetupAPI& m_setupApi;
    const CLogger& m_log;
};
