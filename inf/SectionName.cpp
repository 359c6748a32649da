/*
 * Builds the name of the install or uninstall section to run on this machine. ReadOsSectionFacts
 * gathers the native processor architecture and the OS major and minor version, and
 * SectionSuffixCandidates maps them to an ordered list of suffixes. FindSectionSuffix keeps the
 * first suffix whose section the script contains. _GetSectionName joins "Install" or "Uninstall",
 * an underscore and that suffix into the caller's buffer. It falls back to kVnFallbackSuffix when
 * the facts cannot be read or no target matches.
 */
#include "inf/InfFile.h"
#include "inf/script/Targets.h"

#include "platform/OsInfo.h"
#include "platform/ProcAddress.h"

#include <string>

namespace {

// SetupAPI section names are scratch-built in buffers of this many characters.
constexpr size_t kSectionNameChars = 128;

// facts.architecture holds the Windows processor value and goes straight to VnFindSectionTarget,
// so the target table's constants must equal the Windows ones.
static_assert(kVnArchitectureX86 == PROCESSOR_ARCHITECTURE_INTEL &&
              kVnArchitectureX64 == PROCESSOR_ARCHITECTURE_AMD64);

bool IsKnownArchitecture(DWORD architecture)
{
    return architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_INTEL;
}

// Copies text into a caller's buffer of size characters; false when it does not fit.
bool CopyText(const std::string& text, char* buffer, size_t size)
{
    // One slot is kept for the terminator: with size 8, seven characters fit and eight are
    // refused.
    if (text.size() >= size)
        return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return true;
}

} // namespace

bool ReadOsSectionFacts(VnOsSectionFacts* facts)
{
    VnOsVersion version;
    DWORD osId = VNOS_UNKNOWN;
    bool wow64 = false;
    if (!GetOSDetails(&version, &osId, &wow64))
        return false;
    SYSTEM_INFO info = {};
    // Looked up at run time. Where it is missing, GetSystemInfo stands in, and for a 32-bit
    // process on 64-bit Windows that reports x86 rather than the native architecture.
    auto getNativeSystemInfo =
        GetProc<GetNativeSystemInfoFn>(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo");
    if (getNativeSystemInfo)
        getNativeSystemInfo(&info);
    else
        GetSystemInfo(&info);
    facts->architecture = info.wProcessorArchitecture;
    facts->major = version.major;
    facts->minor = version.minor;
    return true;
}

std::span<const char* const> SectionSuffixCandidates(const VnOsSectionFacts& facts)
{
    const VnSectionTarget* target = VnFindSectionTarget(facts.architecture, facts.major, facts.minor);
    return target ? target->suffixes : std::span<const char* const>();
}

DWORD CInfFile::_GetSectionName(char* buffer, size_t size, DWORD installType)
{
    m_log.Detail("In CInfFile::_GetSectionName()");
    if (!buffer || size == 0 || installType == 0) {
        m_log.Error("Parameters to CInfFile::_GetSectionName() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("..Trying to get proper section name for %s", m_infName.c_str());
    std::string name;
    // Install wins when both bits are set.
    if (installType & VN_INSTALL) {
        name = "Install";
    } else if (installType & VN_UNINSTALL) {
        name = "Uninstall";
    } else {
        m_log.Critical("Unable to create section name. Install type is undefined");
        return ERROR_INVALID_PARAMETER;
    }
    char suffix[kSectionNameChars] = {};
    DWORD result = GetOsSectionSuffix(name.c_str(), suffix, sizeof(suffix));
    // The underscore is added even when no suffix was found, so the buffer then holds "Install_"
    // or "Uninstall_" and the lookup's error is returned with it.
    name += "_";
    if (result == ERROR_SUCCESS)
        name += suffix;
    if (!CopyText(name, buffer, size)) {
        m_log.Error("..Section name %s does not fit into %u characters", name.c_str(),
                    static_cast<unsigned>(size));
        return ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("CInfFile::_GetSectionName() returns %s", buffer);
    return result;
}

DWORD CInfFile::GetOsSectionSuffix(const char* base, char* suffix, size_t size)
{
    m_log.Detail("In CInfFile::GetOsSectionSuffix()");
    VnOsSectionFacts facts;
    if (!m_osFacts(&facts)) {
        m_log.Detail("..GetOSDetails() failed.");
        // The fallback suffix is used without checking that the script has such a section.
        return CopyText(std::string(kVnFallbackSuffix), suffix, size) ? ERROR_SUCCESS
                                                                      : ERROR_INVALID_PARAMETER;
    }
    m_log.Detail("OS Version Information: Architecture: %d, Major Version: %d, Minor Version: %d",
                 static_cast<int>(facts.architecture), static_cast<int>(facts.major),
                 static_cast<int>(facts.minor));
    // Only logged: an unknown architecture still goes to the target lookup, which may find
    // nothing.
    if (!IsKnownArchitecture(facts.architecture))
        m_log.Detail("..Unsupported architecture %d ", static_cast<int>(facts.architecture));
    std::span<const char* const> candidates = SectionSuffixCandidates(facts);
    if (candidates.empty())
        return CopyText(std::string(kVnFallbackSuffix), suffix, size) ? ERROR_SUCCESS
                                                                      : ERROR_INVALID_PARAMETER;
    return FindSectionSuffix(base, candidates, suffix, size);
}

DWORD CInfFile::FindSectionSuffix(const char* base, std::span<const char* const> candidates, char* suffix,
                                  size_t size)
{
    m_log.Detail("In CInfFile::FindSectionSuffix()");
    if (!base || !suffix || size == 0) {
        m_log.Error("Parameters to CInfFile::FindSectionSuffix() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    for (const char* candidate : candidates) {
        std::string section = std::string(base) + "_" + candidate;
        // A candidate that is too long ends the whole search rather than skipping to the next
        // candidate.
        if (section.size() >= kSectionNameChars) {
            m_log.Error("..Section name %s is longer than %u characters", section.c_str(),
                        static_cast<unsigned>(kSectionNameChars - 1));
            return ERROR_INVALID_PARAMETER;
        }
        // A count of -1 marks a missing section, while a section with no lines still counts as
        // present. With base "Install" and candidates X then Y, if only [Install_Y] exists, Y is
        // returned.
        if (m_setupApi->GetLineCount(m_hInf, section.c_str()) == -1)
            continue;
        if (!CopyText(candidate, suffix, size)) {
            m_log.Error("..Section suffix %s does not fit into %u characters", candidate,
                        static_cast<unsigned>(size));
            return ERROR_INVALID_PARAMETER;
        }
        m_log.Detail("CInfFile::FindSectionSuffix() returns %s", suffix);
        return ERROR_SUCCESS;
    }
    m_log.Error("..None of the operating system sections of %s exists", base);
    return ERROR_BAD_FORMAT;
}
