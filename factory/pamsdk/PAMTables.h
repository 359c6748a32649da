#pragma once
// The string, link and file tables of a PAM package. Free of <windows.h>.
#include "factory/pamsdk/PAMFile.h"
#include "factory/pamsdk/PAMFormat.h"
#include "factory/pamsdk/PAMLoaderCore.h"

namespace Brenx::Internal {

// Reads the tables from the start of tables into package, whose body is the data area that table offsets
// refer to. Storage kind 4 files are decoded in place in the body.
bool LoadPAMTables(const CByteRange& tables, const PAMHeader& header, const PAMLoadLimits& limits,
                   v2::PAMFile& package);

} // namespace Brenx::Internal
