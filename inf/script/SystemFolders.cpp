/*
 * Names each section target by a short system name and maps a target's directory IDs to the
 * folders a clean install of that system has. VnSystemName builds "<name>-<architecture>" from
 * kNames, with version 5.0 handled apart. VnFindSystem searches the rows of VnSectionTargets for a
 * matching name. VnSystemDirectoryIds chooses a Layout by version and derives every path from its
 * Windows folder, the Program Files a 32-bit process sees, and the Layout's common folders.
 */
#include "inf/script/SystemFolders.h"

#include <array>

namespace {

struct SystemName
{
    std::uint32_t major;
    std::uint32_t minor;
    std::string_view name;
};

// Versions 5.1 and 5.2 share "xp", and the architecture suffix keeps "xp-x86" and "xp-x64" apart;
// 5.0 has no entry and is named in VnSystemName.
constexpr std::array<SystemName, 7> kNames = {{{10, 0, "win10"},
                                               {6, 3, "win81"},
                                               {6, 2, "win8"},
                                               {6, 1, "win7"},
                                               {6, 0, "vista"},
                                               {5, 2, "xp"},
                                               {5, 1, "xp"}}};

// The common folders' parents: Windows 2000 and XP keep them under Documents and Settings, later
// systems under ProgramData and the Public profile.
struct Layout
{
    std::u16string windows;
    std::u16string programData;
    std::u16string commonStartMenu;
    std::u16string publicProfile;
    std::u16string commonDocuments;
    std::u16string commonTemplates;
    std::u16string music;
    std::u16string pictures;
    std::u16string videos;
};

Layout LayoutOf(const VnSectionTarget& target)
{
    // Any major version from 6 up gets the ProgramData and Public layout; anything older gets the
    // All Users paths, with C:\WINNT only for 5.0.
    if (target.major >= 6)
        return {u"C:\\Windows",
                u"C:\\ProgramData",
                u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
                u"C:\\Users\\Public",
                u"C:\\Users\\Public\\Documents",
                u"C:\\ProgramData\\Microsoft\\Windows\\Templates",
                u"C:\\Users\\Public\\Music",
                u"C:\\Users\\Public\\Pictures",
                u"C:\\Users\\Public\\Videos"};
    const std::u16string allUsers = u"C:\\Documents and Settings\\All Users";
    return {target.major == 5 && target.minor == 0 ? u"C:\\WINNT" : u"C:\\WINDOWS",
            allUsers + u"\\Application Data",
            allUsers + u"\\Start Menu",
            allUsers,
            allUsers + u"\\Documents",
            allUsers + u"\\Templates",
            allUsers + u"\\Documents\\My Music",
            allUsers + u"\\Documents\\My Pictures",
            allUsers + u"\\Documents\\My Videos"};
}

// CSIDL values as SetupAPI's shell-folder IDs take them (16384 + CSIDL).
constexpr std::int64_t kShell = 16384;

} // namespace

std::string VnSystemName(const VnSectionTarget& target)
{
    // Without a break the last match would win, but the version pairs in kNames are distinct. x86
    // 5.0 becomes "2000-x86", and a version with neither an entry nor 5.0 would give "-x64".
    std::string name = target.major == 5 && target.minor == 0 ? "2000" : "";
    for (const SystemName& known : kNames)
        if (known.major == target.major && known.minor == target.minor)
            name = known.name;
    return name + "-" + std::string(VnArchitectureName(target.architecture));
}

const VnSectionTarget* VnFindSystem(std::string_view name)
{
    // The pointer points into the static table in Targets.cpp, so it stays valid. Names are
    // distinct across its rows, so the first match is the only one.
    for (const VnSectionTarget& target : VnSectionTargets())
        if (VnSystemName(target) == name)
            return &target;
    return nullptr;
}

VnDirectoryIds VnSystemDirectoryIds(const VnSectionTarget& target)
{
    const Layout layout = LayoutOf(target);
    // The architecture changes only Program Files and ID kShell + 0x29; every other folder comes
    // from the Layout.
    const bool x64 = target.architecture == kVnArchitectureX64;
    const std::u16string& windows = layout.windows;
    const std::u16string system = windows + u"\\system32";
    const std::u16string programFiles = x64 ? u"C:\\Program Files (x86)" : u"C:\\Program Files";
    const std::u16string commonFiles = programFiles + u"\\Common Files";
    // Each char of the ASCII name widens to one char16_t. A 32-bit Windows 10 target gets
    // C:\Program Files\Varnex\Temp\qxzNNNN.tmp.
    const std::u16string working = programFiles + u"\\Varnex\\Temp\\" +
                                   std::u16string(kVnWorkingFolderName.begin(), kVnWorkingFolderName.end());
    const std::u16string programs = layout.commonStartMenu + u"\\Programs";
    // ID 1 is the working folder with a trailing backslash, and 33300 is the same folder without
    // one. Shell IDs are kShell plus the CSIDL, so kShell + 0x26 is 16422 and maps to
    // programFiles.
    return {
        {-1, u""},
        {1, working + u"\\"},
        {10, windows},
        {11, system},
        {12, system + u"\\drivers"},
        {17, windows + u"\\INF"},
        {18, windows + u"\\Help"},
        {20, windows + u"\\Fonts"},
        {21, system + u"\\viewers"},
        {23, system + u"\\spool\\drivers\\color"},
        {24, u"C:\\"},
        {25, windows},
        {30, u"C:\\"},
        {50, windows + u"\\System"},
        {51, system + u"\\spool"},
        {52, system + u"\\spool\\drivers"},
        {54, u"C:\\"},
        {kShell + 0x14, windows + u"\\Fonts"},
        {kShell + 0x16, layout.commonStartMenu},
        {kShell + 0x17, programs},
        {kShell + 0x18, programs + u"\\StartUp"},
        {kShell + 0x19, layout.publicProfile + u"\\Desktop"},
        {kShell + 0x23, layout.programData},
        {kShell + 0x24, windows},
        {kShell + 0x25, system},
        {kShell + 0x26, programFiles},
        {kShell + 0x29, x64 ? windows + u"\\SysWOW64" : system},
        {kShell + 0x2A, programFiles},
        {kShell + 0x2B, commonFiles},
        {kShell + 0x2C, commonFiles},
        {kShell + 0x2D, layout.commonTemplates},
        {kShell + 0x2E, layout.commonDocuments},
        {kShell + 0x2F, programs + u"\\Administrative Tools"},
        {kShell + 0x35, layout.music},
        {kShell + 0x36, layout.pictures},
        {kShell + 0x37, layout.videos},
        {kShell + 0x38, windows + u"\\Resources"},
        {33000, commonFiles},
        {33100, layout.programData},
        {33200, u"C:\\<folder of vninst.exe>"},
        {33300, working},
        {33400, commonFiles + u"\\Varnex\\Installer"},
        {33500, programFiles},
    };
}
