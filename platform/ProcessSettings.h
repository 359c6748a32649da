#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

enum VnRunMode : DWORD
{
    RUNMODE_INSTALL = 0x01,
    RUNMODE_UNINSTALL = 0x02,
    RUNMODE_CLEANUP = 0x04,
    RUNMODE_FACTORY_INSTALL = 0x08,
    RUNMODE_FACTORY_PREP = 0x10,
};

// ERROR_APP_INIT_FAILURE: the script path asked for before the run has one.
constexpr DWORD kVnNoWorkFile = 575;

// What the command line decided for the whole process, read by the commands of every layer.
class CVnProcessSettings
{
public:
    CVnProcessSettings() = default;
    CVnProcessSettings(const CVnProcessSettings&) = delete;
    CVnProcessSettings& operator=(const CVnProcessSettings&) = delete;
    virtual ~CVnProcessSettings() = default;

    // The path of the script the run executes; kVnNoWorkFile while the run has none.
    virtual DWORD GetWorkFile(char* buffer, size_t size) = 0;

    DWORD RunMode = 0;
    BOOL DeleteSetupFiles = TRUE;
    BOOL VerifySignatures = TRUE;
    bool LongPath = false;
    // Long path of the running executable, read before the parameters.
    std::string ModulePath;
};

// The one settings object of the process, owned by the process entry, which hands it over before it
// runs; until then (and in a test of a lower layer) the defaults, without a script.
CVnProcessSettings& VnProcessSettings();
void VnUseProcessSettings(CVnProcessSettings& settings);
