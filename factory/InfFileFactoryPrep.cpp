/*
 * Prepares a factory layout instead of installing on this machine: a script's files go under
 * <prep>\<AppID>\<arch>\OS_Major_N\OS_Minor_M, plus \Locales\<locale> unless the target is
 * language independent. Every machine question the engine asks (folders, environment strings, OS
 * section suffix, registry values, locale) is answered for the configured target. Configure runs
 * before the script opens. PreInstall reads the AppID and builds the output folders and target
 * directory-ID map before the engine's PreInstall, and SetDirectoryId and _RenCopy rely on those
 * folders afterwards. Directory IDs live in three maps: written as set, target, and substituted
 * into the output folder.
 */
#include "factory/InfFileFactoryPrep.h"

#include "factory/CabinetRegistry.h"
#include "factory/DirectoryIdCache.h"
#include "factory/FolderRedirection.h"
#include "factory/InfFileFactory.h"
#include "factory/RegistryCache.h"
#include "factory/SubstitutedDirectoryIds.h"
#include "inf/ops/CabMemberName.h"
#include "inf/ops/SubInf.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

#include <cstring>
#include <utility>

namespace {

constexpr const char* kConfigSection = "installer_config";
// Section names are built in buffers of this many characters.
constexpr size_t kSectionNameChars = 128;
// ERROR_BAD_COMMAND: the destination-directory cache could not be built.
constexpr DWORD kDestinationCacheFailed = 22;

// One plain folder name: it becomes a level of the output folder and must not climb out of it.
bool IsPlainFolderName(const std::string& name)
{
    // Example: "App" passes, but "A\B" or "A/B" fails; the cabinet member-name check covers the
    // rest.
    return VnCab::IsSafeMemberName(name) && name.find_first_of("\\/") == std::string::npos;
}

// Empty when path cannot be made full.
std::string FullPath(const std::string& path)
{
    char full[MAX_PATH];
    // GetFullPathNameA returns the needed size when the buffer is too small, so a length of
    // MAX_PATH or more is treated as failure.
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return (length == 0 || length >= MAX_PATH) ? std::string() : std::string(full, length);
}

// The running machine's folder for a standard directory ID: what SetupAPI substitutes for it.
std::string MachineFolderOf(DWORD id)
{
    char folder[MAX_PATH] = {};
    std::string path;
    // Any ID not handled below, or a failing API call, gives an empty path.
    if (id == DIRID_WINDOWS && GetWindowsDirectoryA(folder, MAX_PATH))
        path = folder;
    else if ((id == DIRID_SYSTEM || id == DIRID_DRIVERS) && GetSystemDirectoryA(folder, MAX_PATH))
        path = std::string(folder) + (id == DIRID_DRIVERS ? "\\drivers" : "");
    else if (id >= 0x4000 && !GetShellFolderPath(static_cast<int>(id - 0x4000), path))
        path.clear();
    return path;
}

} // namespace

CInfFileFactoryPrep::CInfFileFactoryPrep() = default;

CInfFileFactoryPrep::~CInfFileFactoryPrep()
{
    // A queue context exists only if a default callback was started, and SetupAPI is needed to end
    // it.
    if (m_factoryQueueContext && m_setupApi)
        m_setupApi->TermDefaultQueueCallback(m_factoryQueueContext);
}

void CInfFileFactoryPrep::Configure(const VnFactoryPrepSettings& settings)
{
    m_target = settings.target;
    m_tempBase = settings.cabOutputDir;
    m_prepDir = settings.prepDir;
}

const std::string& CInfFileFactoryPrep::OutputFolder() const
{
    // The result is empty until PreInstall builds the folders.
    return m_target.languageIndependent ? m_osOutputFolder : m_localeOutputFolder;
}

BOOL CInfFileFactoryPrep::CreateInfFile(const char* path, DWORD installType, const char* appId,
                                        BOOL copyToTemp, CCleanUp* cleanup, DWORD progressStart,
                                        DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                                        VnProgressCallback progressCallback, VnRebootCallback rebootCallback,
                                        CInfFile** inf)
{
    // Children opened this way get the same target, temp base and prep folder.
    VnFactoryPrepSettings settings = Settings();
    return VnCreateInfFile(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd,
                           isSubInf, ldFlag, progressCallback, rebootCallback, inf, &settings);
}

VnSubInfCreator CInfFileFactoryPrep::_SubInfCreator() const
{
    // Copies: a child on a thread of its own never reaches back into this object.
    return [settings = Settings()](const VnSubInfRequest& request, CInfFile** inf) -> BOOL {
        return VnCreateInfFile(request.path.c_str(), request.installType, request.appId.c_str(),
                               request.copyToTemp, request.cleanup.Get(), request.range.start,
                               request.range.end, TRUE, request.ldFlag, request.progressCallback,
                               request.rebootCallback, inf, &settings);
    };
}

std::string CInfFileFactoryPrep::GetLocaleId()
{
    // The configured locale wins; the engine's locale is used only when none was configured.
    return m_target.locale.empty() ? CInfFile::GetLocaleId() : m_target.locale;
}

DWORD CInfFileFactoryPrep::Run(DWORD installType)
{
    // The flag is scanned first so that m_config.ldFlag reflects this script before the test.
    _ScanLdFlag();
    // A language-dependent sub-script in a language-independent run is skipped with success, so
    // its parent goes on.
    if ((installType & VN_INSTALL) && m_progress.isSubInf && m_config.ldFlag &&
        m_target.languageIndependent) {
        m_log.Detail("Ignoring sub-infs when the if type is a LD type during a LI run.");
        return ERROR_SUCCESS;
    }
    return CInfFile::Run(installType);
}

DWORD CInfFileFactoryPrep::_ReadAppId()
{
    // Lines are read in order, and the first whose key is "AppID" (case ignored) decides. A line
    // that cannot be fetched is logged.
    LONG count = m_setupApi->GetLineCount(m_hInf, kConfigSection);
    for (LONG index = 0; index < count; ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, kConfigSection, static_cast<DWORD>(index), &line))
            m_log.Error("SetupGetLineByIndex failed with error: '%lu'", GetLastError());
        VnText key = _GetStringField(0, &line);
        if (!key || _stricmp(key.get(), "AppID") != 0)
            continue;
        VnText value = _GetStringField(1, &line);
        if (!value) {
            m_log.Error("%s value is empty. We need the App ID in this mode...", key.get());
            return ERROR_INVALID_FUNCTION;
        }
        m_appId = value.get();
        // The AppID also tags every later log line.
        m_log.SetAppId(m_appId.c_str());
        m_log.Detail("..Internal AppID set to %s", m_appId.c_str());
        return ERROR_SUCCESS;
    }
    // Without it every target would share one folder level with no name.
    m_log.Error("There is no AppID in [%s]. We need the App ID in this mode...", kConfigSection);
    return ERROR_INVALID_FUNCTION;
}

DWORD CInfFileFactoryPrep::PreInstall()
{
    m_log.Detail("In CInfFileFactoryPrep::PreInstall()");
    DWORD result = ERROR_SUCCESS;
    // An AppID already set is kept, and the configuration section is then not read.
    if (!m_appId.empty())
        m_log.Detail("..We already have appid %s set. We will not read this configuration", m_appId.c_str());
    else if ((result = _ReadAppId()) != ERROR_SUCCESS)
        return result;
    std::string locale = m_target.languageIndependent ? std::string() : GetLocaleId();
    // All three values become folder levels. An empty prep folder, or an AppID or locale that is
    // not a plain name, refuses the run with ERROR_INVALID_NAME.
    if (m_prepDir.empty() || !IsPlainFolderName(m_appId) ||
        (!m_target.languageIndependent && !IsPlainFolderName(locale))) {
        m_log.Error(
            "The preparation folder '%s', the AppID '%s' or the locale id '%s' cannot name an output folder",
            m_prepDir.c_str(), m_appId.c_str(), locale.c_str());
        return ERROR_INVALID_NAME;
    }
    // The run goes on with the 6.1 folders that VnOsOutputFolder falls back to.
    if (!VnTargetOsVersion(m_target.os).known) {
        m_log.Warning("Invalid OS Type: '%s', defaulting the major to 6", m_target.os.c_str());
        m_log.Warning("Invalid OS Type: '%s', defaulting the minor to 1", m_target.os.c_str());
    }
    m_log.Detail("..Using Folder '%s'.", m_prepDir.c_str());
    m_osOutputFolder = VnOsOutputFolder(m_prepDir, m_appId, m_target);
    // The locale folder is built in every run, but OutputFolder picks it only for a
    // language-dependent target.
    m_localeOutputFolder = VnLocaleOutputFolder(m_osOutputFolder, GetLocaleId());
    // Only the last folder level is created here.
    if (!VnPath::IsDirectory(OutputFolder()))
        CreateDirectoryA(OutputFolder().c_str(), nullptr);
    // Filled before the engine's PreInstall so the target folders are known while it runs.
    InitTargetDirectoryIds(m_targetDirIds, OutputFolder(), m_target);

    if ((result = CInfFile::PreInstall()) != ERROR_SUCCESS)
        return result;
    // Built after the engine's PreInstall so it sees the IDs recorded by then; it takes the
    // substituted and target maps by reference.
    m_destinations =
        std::make_unique<DestinationIDCache>(m_substitutedDirIds, m_targetDirIds, m_hInf, *m_setupApi, m_log);
    if (!m_destinations->Build()) {
        m_log.Error("Failed to build the destination directory id cache");
        return kDestinationCacheFailed;
    }
    return ERROR_SUCCESS;
}

BOOL CInfFileFactoryPrep::SetDirectoryId(DWORD id, const char* folder)
{
    std::string path = folder ? folder : "";
    // The written map keeps the script's own path whatever SetupAPI answers next.
    if (!AddDirectoryId(m_writtenDirIds, id, path, m_log)) {
        m_log.Error("Unable to save directory id: '%lu' to the cache", id);
        return FALSE;
    }
    if (!m_setupApi->SetDirectoryId(m_hInf, id, path.c_str())) {
        DWORD error = GetLastError();
        // SetupAPI keeps the IDs below DIRID_USER to itself; the engine's own maps resolve them.
        if (id >= DIRID_USER || error != ERROR_INVALID_PARAMETER) {
            m_log.Error("CInfFile::_SetupSetDirectoryId failed with id: '%lu'.", id);
            SetLastError(error);
            return FALSE;
        }
        m_log.Warning("..SetupAPI does not take directory id %lu (error %lu); the engine's cache resolves it",
                      id, error);
    }
    std::optional<VnRedirection> redirected =
        VnRedirectTargetPath(path, OutputFolder(), VnIsOldTarget(m_target.os));
    // A path no rule recognises keeps only its written entry.
    if (!redirected)
        return TRUE;
    m_log.Detail("Dir ID: '%lu'. %s: '%s', new path: '%s'", id, redirected->label, path.c_str(),
                 redirected->path.c_str());
    // Example: "C:\Program Files\App" on a new target lands in the substituted map as
    // OutputFolder() + "\PF\App".
    return AddDirectoryId(m_substitutedDirIds, id, redirected->path, m_log) ? TRUE : FALSE;
}

VnCommandHandler CInfFileFactoryPrep::_OwnHandler(VnCommand command) const
{
    // Only RenCopy and Setup have handlers of their own; any other command gets nullptr.
    static constexpr std::pair<VnCommand, VnCommandHandler> kOwnHandlers[] = {
        {VnCommand::RenCopy, static_cast<VnCommandHandler>(&CInfFileFactoryPrep::_RenCopy)},
        {VnCommand::Setup, static_cast<VnCommandHandler>(&CInfFileFactoryPrep::_RunInfSetup)},
    };
    for (const auto& [owned, handler] : kOwnHandlers)
        if (owned == command)
            return handler;
    return nullptr;
}

DWORD CInfFileFactoryPrep::_RenCopy(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFileFactoryPrep::_RenCopy()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_RenCopy() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    // The scope lives across the whole section browse. Whatever it sets up with the written and
    // substituted maps holds for every line and ends when _RenCopy returns.
    UseSubstitutedDirectoryIds scope(m_writtenDirIds, m_substitutedDirIds, m_hInf, *m_setupApi, m_log);
    return _BrowseSection(section, static_cast<LineHandler>(&CInfFileFactoryPrep::_DoConfinedRenameCopy),
                          installType);
}

// SetupAPI resolves the IDs it keeps to itself to the running machine's folders: those become the
// target's folders, and a line that would still place its file outside the layout is refused.
DWORD CInfFileFactoryPrep::_DoConfinedRenameCopy(const char* fileName, const char* destination,
                                                 ULONG_PTR installType, INFCONTEXT* line)
{
    // A null destination passes through unmapped and unchecked.
    std::string target = destination ? _MapMachineFolder(destination) : std::string();
    // Example: a destination that maps to "<output>\..\x" resolves outside the output folder and
    // is refused with ERROR_ACCESS_DENIED.
    if (destination && !_IsInsideOutputFolder(target)) {
        m_log.Error("..%s would be placed in %s, outside the output folder %s", fileName ? fileName : "",
                    destination, OutputFolder().c_str());
        return ERROR_ACCESS_DENIED;
    }
    return _DoRenameCopy(fileName, destination ? target.c_str() : nullptr, installType, line);
}

std::string CInfFileFactoryPrep::_MapMachineFolder(const std::string& path) const
{
    // The longest matching machine folder wins. For "C:\Windows\System32\a.dll", where both the
    // system and Windows folders hold the path, the system folder's target is used with "\a.dll"
    // appended.
    size_t matched = 0;
    std::string mapped = path;
    for (const auto& [id, target] : m_targetDirIds) {
        std::string folder = MachineFolderOf(id);
        // An empty machine folder never beats matched, so IDs without a machine folder are
        // ignored.
        if (folder.size() > matched && VnPath::IsWithin(path, folder)) {
            matched = folder.size();
            mapped = target + path.substr(folder.size());
        }
    }
    return mapped;
}

bool CInfFileFactoryPrep::_IsInsideOutputFolder(const std::string& path) const
{
    std::string full = FullPath(path);
    std::string output = FullPath(OutputFolder());
    // Both paths are made full first, so ".." segments cannot slip out. If either path cannot be
    // made full, the path counts as outside.
    return !full.empty() && !output.empty() && VnPath::IsWithin(full, output);
}

DWORD CInfFileFactoryPrep::_PostInstall()
{
    // Preparation has no post-install step.
    return ERROR_SUCCESS;
}

// Preparation reports no progress.
void CInfFileFactoryPrep::ReportProgress(DWORD) {}

DWORD CInfFileFactoryPrep::_GetSectionName(char* buffer, size_t size, DWORD)
{
    char suffix[kSectionNameChars] = {};
    DWORD result = GetOsSectionSuffix("Install", suffix, sizeof(suffix));
    // If the suffix lookup fails, "Install_" alone is still written and that error is returned
    // after it.
    std::string name = std::string("Install_") + (result == ERROR_SUCCESS ? suffix : "");
    // The name and its terminator must fit: "Install_NT" needs a size of at least 11.
    if (!buffer || name.size() >= size)
        return ERROR_INVALID_PARAMETER;
    memcpy(buffer, name.c_str(), name.size() + 1);
    m_log.Detail("CInfFile::_GetSectionName() returns %s", buffer);
    return result;
}

DWORD CInfFileFactoryPrep::GetOsSectionSuffix(const char* base, char* suffix, size_t size)
{
    // Facts come from the configured target, not from the running machine.
    std::optional<VnTargetSectionFacts> target = VnTargetSectionFactsOf(m_target);
    std::span<const char* const> candidates;
    if (target) {
        VnOsSectionFacts facts;
        facts.architecture = target->x64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
        facts.major = target->major;
        facts.minor = target->minor;
        candidates = SectionSuffixCandidates(facts);
    }
    // With no facts or no candidates, the suffix is plain "NT", which needs room for three
    // characters including the terminator.
    if (candidates.empty()) {
        if (!suffix || size < 3)
            return ERROR_INVALID_PARAMETER;
        memcpy(suffix, "NT", 3);
        return ERROR_SUCCESS;
    }
    return FindSectionSuffix(base, candidates, suffix, size);
}

DWORD CInfFileFactoryPrep::ExpandEnvironmentStrings(const char* text, char* buffer, DWORD size)
{
    if (!text)
        return ERROR_INVALID_DATA;
    // Known references get target values first. Anything left is expanded from this machine's
    // environment, and ExpandEnvironmentStringsA's own return value is passed back.
    std::string replaced = VnReplaceTargetEnvironment(text, VnIsOldTarget(m_target.os));
    return ::ExpandEnvironmentStringsA(replaced.c_str(), buffer, size);
}

BOOL CInfFileFactoryPrep::GetCommonFilesFolder(std::string& folder, BOOL)
{
    // These folder getters always succeed and ignore their flag.
    folder = VnTargetCommonFilesFolder(m_target);
    return TRUE;
}

BOOL CInfFileFactoryPrep::GetCommonAppDataFolder(std::string& folder, BOOL)
{
    folder = VnTargetCommonAppDataFolder(m_target);
    return TRUE;
}

DWORD CInfFileFactoryPrep::GetProgramFilesFolder(std::string& folder)
{
    folder = VnTargetProgramFilesFolder(m_target);
    return ERROR_SUCCESS;
}

void CInfFileFactoryPrep::OnVariableNotAssigned(const char* variable, const char*, const char*)
{
    // Only "lcid" (case ignored) is filled, with GetLocaleId's answer; any other unassigned
    // variable stays unassigned.
    if (variable && _stricmp(variable, "lcid") == 0)
        m_variables[variable] = GetLocaleId();
}

LONG CInfFileFactoryPrep::ReadRegistryValue(HKEY root, const char* subkey, const char* name, DWORD* type,
                                            BYTE* data, DWORD* size, BOOL scrambled, REGSAM)
{
    // Scrambled values cannot be read here and fail with ERROR_BAD_FORMAT.
    if (scrambled) {
        m_log.Error("Invalid flags: '0x%lX' value (Obfuscate?) value. Not supported by ReadRegValue",
                    static_cast<unsigned long>(scrambled));
        return ERROR_BAD_FORMAT;
    }
    CRegistryCache* cache = CRegistryCache::Get();
    if (!cache) {
        m_log.Critical("Critical error: Registry cache pointer invalid.");
        return ERROR_INVALID_FUNCTION;
    }
    // Values come from the process's registry cache, not the live registry, and the access mask is
    // ignored.
    return cache->ReadValue(root, subkey, name, type, data, size);
}

DWORD CInfFileFactoryPrep::ExtractCabFile(const char* cabinet, const CHeldFile& held, const char* folder)
{
    // Records each cabinet's destination folder in the process-wide registry. A second entry for
    // the same cabinet is logged, but extraction still goes ahead.
    if (cabinet && folder && !CCabinetRegistry::Process().Add(cabinet, folder))
        m_log.Error("**ERROR** CInfFileFactoryPrep::HandleExtractFiles()->multiple entry: %s", cabinet);
    return CInfFile::ExtractCabFile(cabinet, held, folder);
}

void CInfFileFactoryPrep::RecordCopiedFile(const char* fileName, const char* sourceFolder)
{
    if (!fileName || !sourceFolder)
        return;
    size_t length = strlen(fileName);
    // Example: "setup.INF" and "a.inf" are not recorded, and names under four characters never
    // count as scripts.
    if (length >= 4 && _stricmp(fileName + length - 4, ".INF") == 0)
        return;
    CCabinetRegistry::Process().RecordFile(fileName, sourceFolder);
}
