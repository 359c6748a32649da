#pragma once
// The platform a factory preparation lays its output out for, and the fixed answers that platform
// gives instead of the running machine. Free of <windows.h>: pure text decisions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VnFactoryTarget
{
    // "x86" or "x64".
    std::string arch;
    // "2K", "XP", "VISTA", "Windows7", "Windows8", "Windows8_1" or "Windows10".
    std::string os;
    bool languageIndependent = false;
    // Empty when language independent.
    std::string locale;
};

// Everything a preparation run is configured with; nested scripts receive their parent's.
struct VnFactoryPrepSettings
{
    VnFactoryTarget target;
    // The base of the private temporary folders ("CABOutput"), empty for the program files folder.
    std::string cabOutputDir;
    std::string prepDir;
};

// Folder names "OS_Major_N" and "OS_Minor_M"; an unknown OS name gives 6.1 and known = false.
struct VnTargetVersion
{
    unsigned major = 6;
    unsigned minor = 1;
    bool known = false;
};
VnTargetVersion VnTargetOsVersion(std::string_view os);

// "XP" and "2K" are old targets; every other name is new.
bool VnIsOldTarget(std::string_view os);
// A new target whose architecture is not "x86".
bool VnIs64BitNewTarget(const VnFactoryTarget& target);

// The target machine's folders, as an installation there would see them.
std::string VnTargetCommonAppDataFolder(const VnFactoryTarget& target);
std::string VnTargetCommonFilesFolder(const VnFactoryTarget& target);
std::string VnTargetProgramFilesFolder(const VnFactoryTarget& target);

// The target's value of an environment reference such as "%ProgramFiles%" (case ignored); nothing
// for a reference the target table does not know.
std::optional<std::string> VnTargetEnvironmentValue(std::string_view reference, bool oldTarget);
// Every "%name%" reference the table knows replaced by the target's value, left to right; unknown
// references stay as written.
std::string VnReplaceTargetEnvironment(std::string_view text, bool oldTarget);

// The real-OS facts the main-section suffix is chosen by: architecture x64 or x86 and the target's
// Windows version ("XP" is 5.2 on x64). Nothing for a target without a row ("2K" on x64, unknown).
struct VnTargetSectionFacts
{
    bool x64 = false;
    unsigned major = 0;
    unsigned minor = 0;
};
std::optional<VnTargetSectionFacts> VnTargetSectionFactsOf(const VnFactoryTarget& target);

// The output folders: <prep>\<AppID>\<arch>\OS_Major_N\OS_Minor_M, and that \Locales\<locale>.
std::string VnOsOutputFolder(std::string_view prepDir, std::string_view appId, const VnFactoryTarget& target);
std::string VnLocaleOutputFolder(std::string_view osFolder, std::string_view locale);
