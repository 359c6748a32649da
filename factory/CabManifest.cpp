/*
 * Reads, merges and writes the cabinet manifest as text, as a map from section name to a set of
 * file lines. VnParseCabManifest builds the map from an existing file. VnMergeCabManifest adds
 * registered cabinets under names relative to the module folder, and VnFormatCabManifest writes
 * the map out. Sections and lines stay sorted and free of duplicates, so merging the same entries
 * twice changes nothing.
 */
#include "factory/CabManifest.h"

#include <cctype>

namespace {

constexpr size_t kMaxLine = 1023;

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // An empty prefix never matches, so an empty module folder leaves every cabinet name whole.
    if (prefix.empty() || text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

const char* VnCabManifestName(std::string_view arch)
{
    return arch == "x86" ? "CabManifest32.ini" : "CabManifest64.ini";
}

VnCabManifest VnParseCabManifest(std::string_view text)
{
    VnCabManifest manifest;
    std::set<std::string>* section = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The cut comes before trimming, so leading spaces count toward the 1023 characters.
        line = Trim(line.substr(0, kMaxLine));
        if (line.empty() || line.front() == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A repeated section name returns the same set, so the lines of both sections are
            // joined.
            section = &manifest[std::string(line.substr(1, line.size() - 2))];
            continue;
        }
        if (section)
            section->insert(std::string(line));
    }
    return manifest;
}

void VnMergeCabManifest(VnCabManifest& manifest, const std::vector<VnCabinetEntry>& entries,
                        std::string_view moduleFolder)
{
    for (const VnCabinetEntry& entry : entries) {
        std::string_view name = entry.cabinet;
        // The match ignores case. Backslashes after the prefix are also removed, so folder C:\Mod
        // with cabinet C:\Mod\a.cab gives the section a.cab.
        if (StartsWithNoCase(name, moduleFolder)) {
            name.remove_prefix(moduleFolder.size());
            while (!name.empty() && name.front() == '\\')
                name.remove_prefix(1);
        }
        std::set<std::string>& section = manifest[std::string(name)];
        section.insert(entry.files.begin(), entry.files.end());
    }
}

std::string VnFormatCabManifest(const VnCabManifest& manifest)
{
    std::string text;
    for (const auto& [name, lines] : manifest) {
        // Every section starts with a blank line, so the text begins with a newline.
        text += "\n[" + name + "]\n";
        for (const std::string& line : lines)
            text += line + "\n";
    }
    return text;
}
