/*
 * Fills the directory-ID map that a script's paths are resolved through: the target platform's
 * fixed folders under an output base, plus single IDs added on demand.
 */
#include "factory/DirectoryIdCache.h"

bool AddDirectoryId(VnDirIdCache& cache, DWORD id, const std::string& path, const CLogger& log)
{
    if (path.empty()) {
        log.Error("Unable to add the directory id: '%lu' since the directory path is empty.", id);
        return false;
    }
    cache[id] = path;
    return true;
}

void InitTargetDirectoryIds(VnDirIdCache& cache, const std::string& base, const VnFactoryTarget& target)
{
    // Any architecture text other than "x86" counts as 64-bit. With base "C:\out", an x86 target
    // gets program files at "C:\out\PF" and a 64-bit one at "C:\out\P6".
    const bool is64 = target.arch != "x86";
    const std::string systemRoot = base + "\\SR";
    const std::string system32 = systemRoot + "\\system32";
    // Only the part between "AU" and "Start Menu" differs between old and newer targets.
    const std::string startMenu =
        base + "\\AU" + (VnIsOldTarget(target.os) ? "" : "\\Microsoft\\Windows") + "\\Start Menu";
    cache[10] = systemRoot;
    cache[11] = system32;
    cache[16425] = system32;
    cache[12] = system32 + "\\drivers";
    cache[16406] = startMenu;
    cache[16407] = startMenu + "\\Programs";
    cache[16408] = startMenu + "\\Programs\\Startup";
    cache[16409] = base + "\\AU\\Desktop";
    cache[16415] = base + "\\AU\\Favorites";
    cache[16419] = base + "\\AU\\Application Data";
    cache[16422] = base + (is64 ? "\\P6" : "\\PF");
    cache[16427] = base + (is64 ? "\\C6" : "\\CF");
    if (is64) {
        cache[16426] = base + "\\P6";
        cache[16428] = base + "\\C6";
    }
}
