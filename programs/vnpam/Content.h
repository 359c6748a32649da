#pragma once
// What vnpam packs: every file under a folder, and the strings of an optional manifest.
#include "programs/vnpam/PackageWriter.h"

#include <string>

namespace VnPam {

// Every regular file below folder, sorted by name, named relative to it with backslashes. Refuses what
// the engine would not extract (an unsafe name, an empty file) and two names that differ only in case.
bool ReadFolder(const std::string& folder, PackContent& content, std::string& error);

// Manifest lines "name=value" in UTF-8; blank lines and lines starting with ';' or '#' are skipped.
bool ReadManifest(const std::string& path, PackContent& content, std::string& error);

} // namespace VnPam
