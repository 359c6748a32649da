#pragma once
// "vnlint --dump": the script as SetupAPI reads it, as JSON.
#include "inf/script/Script.h"

#include <string>

// {"sections":[{"name":...,"lines":[[field 0, field 1, ...], ...]}, ...]}, each field as
// SetupGetStringFieldA gives it on a machine with those directory IDs (field 0 of a keyless line of
// several fields as empty text); for a script SetupAPI refuses {"error":code,"line":line}.
std::string VnDumpJson(const VnScriptReading& reading, const VnDirectoryIds& ids);
