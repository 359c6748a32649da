/*
 * Turns the DestinationDirs lines of an open script into folders. Each line's ID field is parsed
 * and looked up, first in the target cache and then in the substituted one, and the folder is kept
 * under the line's key, or as the default folder for DefaultDestDir. Build must run before
 * FindSectionFolder or GetDefaultFolder return anything. A line with a missing field or an unknown
 * ID is skipped with an error line; a malformed ID stops the build.
 */
#include "factory/DestinationIdCache.h"

#include <cstring>

namespace {

constexpr const char* kSection = "DestinationDirs";
constexpr const char* kDefaultKey = "DefaultDestDir";

// A whole positive decimal number that fits in 32 bits; 0 for anything else.
DWORD ParseDirectoryId(const std::string& text)
{
    // Takes at most ten digits and adds them up in 64 bits, so the sum cannot wrap: "4294967295"
    // gives that value, while "4294967296" exceeds MAXDWORD and gives 0. "0" itself also gives 0,
    // so 0 doubles as the failure mark.
    if (text.empty() || text.size() > 10)
        return 0;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value > MAXDWORD ? 0 : static_cast<DWORD>(value);
}

} // namespace

DestinationIDCache::DestinationIDCache(const VnDirIdCache& substituted, const VnDirIdCache& target, HINF inf,
                                       CVnSetupAPI& setupApi, const CLogger& log)
    : m_substituted(substituted), m_target(target), m_inf(inf), m_setupApi(setupApi), m_log(log)
{
}

bool DestinationIDCache::Build()
{
    LONG count = m_setupApi.GetLineCount(m_inf, kSection);
    m_log.Detail("Line Count: '%d', Section: '%s'", static_cast<int>(count), kSection);
    for (LONG index = 0; index < count; ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi.GetLineByIndex(m_inf, kSection, static_cast<DWORD>(index), &line)) {
            m_log.Error("SetupGetLineByIndex (BuildDestinationDirIdCache) failed for index %d. GLE %lu",
                        static_cast<int>(index), GetLastError());
            return false;
        }
        // Only a Failed line ends the walk; a Skipped one goes on to the next index.
        if (CacheLine(&line) == LineOutcome::Failed)
            return false;
    }
    return true;
}

DestinationIDCache::LineOutcome DestinationIDCache::CacheLine(INFCONTEXT* line)
{
    std::string key;
    std::string value;
    if (!ReadField(line, 0, key) || !ReadField(line, 1, value)) {
        m_log.Error("Section or DirId value is empty. Problem with the inf. Ignoring...");
        return LineOutcome::Skipped;
    }
    DWORD id = ParseDirectoryId(value);
    if (id == 0) {
        m_log.Error("Unexpected dirid syntax: '%s'", value.c_str());
        return LineOutcome::Failed;
    }
    const std::string* folder = FindFolder(id);
    if (!folder) {
        m_log.Error("The Directory Id: '%lu' was not found in the cache", id);
        return LineOutcome::Skipped;
    }
    // A key that appears twice keeps the folder of its last line.
    if (key == kDefaultKey)
        m_defaultFolder = *folder;
    else
        m_sectionFolders[key] = *folder;
    return LineOutcome::Cached;
}

bool DestinationIDCache::ReadField(INFCONTEXT* line, DWORD index, std::string& text) const
{
    DWORD required = 0;
    // The first call only asks for the size, which counts the terminator, so a size of 1 or less
    // means an empty field.
    if (!m_setupApi.GetStringField(line, index, nullptr, 0, &required) || required <= 1)
        return false;
    text.assign(required, '\0');
    if (!m_setupApi.GetStringField(line, index, text.data(), required, nullptr))
        return false;
    text.resize(strnlen(text.c_str(), required));
    return !text.empty();
}

const std::string* DestinationIDCache::FindFolder(DWORD id) const
{
    // The target cache is asked first, so an ID present in both caches resolves to its target
    // folder.
    for (const VnDirIdCache* cache : {&m_target, &m_substituted}) {
        auto found = cache->find(id);
        if (found != cache->end())
            return &found->second;
    }
    return nullptr;
}

bool DestinationIDCache::FindSectionFolder(const std::string& section, std::string& folder) const
{
    auto found = m_sectionFolders.find(section);
    if (found == m_sectionFolders.end())
        return false;
    folder = found->second;
    return true;
}
