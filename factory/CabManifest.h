#pragma once
// The cabinet manifest of factory preparation: one section per extracted cabinet, listing the files of
// it that the scripts used. Reading, merging and writing are text work, free of <windows.h>.
#include "factory/CabinetRegistry.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using VnCabManifest = std::map<std::string, std::set<std::string>>;

// "CabManifest32.ini" for an "x86" target, "CabManifest64.ini" otherwise.
const char* VnCabManifestName(std::string_view arch);

// Lines of at most 1023 characters, trimmed; empty lines and ';' comments skipped; "[name]" starts a
// section; lines before the first section are dropped.
VnCabManifest VnParseCabManifest(std::string_view text);
// Adds each entry's files to the section named by its cabinet path without the moduleFolder prefix.
void VnMergeCabManifest(VnCabManifest& manifest, const std::vector<VnCabinetEntry>& entries,
                        std::string_view moduleFolder);
std::string VnFormatCabManifest(const VnCabManifest& manifest);
