#pragma once
// Writing a loaded package's files below a folder on a Linux build server, by the engine's rules: in load
// order, names only inside the folder, no file the package holds no bytes for, stop at the first failure.
#include "factory/pamsdk/PAMFile.h"

#include <string>

namespace VnPam {

bool ExtractFiles(const Brenx::PAMFile& package, const std::string& folder);

} // namespace VnPam
