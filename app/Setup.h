#pragma once
#include "cleanup/RunExclusion.h"
#include "log/Logger.h"
#include "platform/VnRefCount.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class CCleanUp;

// The setup driver: owns the script path and the factory settings and runs the script object.
class CSetup : public CVnRefCount
{
public:
    CSetup();

    DWORD SetWorkFile(const char* path);
    DWORD GetWorkFile(char* buffer, size_t size) const;
    bool Validate() const;
    // Creates and runs the script object; returns its result code.
    DWORD Run(CCleanUp* cleanup);
    // The files and folders the script's run installed.
    const std::vector<std::string>& InstalledItems() const { return m_installed; }
    // The shared packages the script's run registered its AppID with anew.
    const std::vector<std::string>& NewSharedPackages() const { return m_newPackages; }
    // The working folder the script's run made; empty for a run in place.
    const std::string& WorkingFolder() const { return m_workingFolder; }

    // When this run got its product to itself (other runs of it held off); none before, or for a
    // factory preparation.
    const std::optional<FILETIME>& ProductRunStart() const { return m_productRunStart; }
    // The end of the run: the product's next run may go on. Logged within the run.
    void EndProductRun() { m_productRun.Release(); }

    void SetRunMode(DWORD runMode) { m_runMode = runMode; }
    void SetFactorySettings(const std::string& arch, const std::string& platform, bool languageIndependent,
                            const std::string& locale, const std::string& cabOutputDir,
                            const std::string& prepDir);

private:
    void DeleteScriptFile() const;
    DWORD EnterProductRun(const std::string& appId);

    std::string m_workFile;
    DWORD m_runMode = 0;
    std::string m_arch;
    std::string m_platform;
    bool m_languageIndependent = false;
    std::string m_locale;
    std::string m_cabOutputDir;
    std::string m_prepDir;
    std::vector<std::string> m_installed;
    std::vector<std::string> m_newPackages;
    std::string m_workingFolder;
    CLogger m_log;
    // Declared after the log its release writes to.
    CProductRun m_productRun;
    std::optional<FILETIME> m_productRunStart;
};
