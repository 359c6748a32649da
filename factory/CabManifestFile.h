#pragma once
#include "log/Logger.h"

#include <string_view>

// Merges the process's cabinet registry into the manifest for the target architecture in the current
// folder and rewrites it whole. False, with a critical line, when it cannot be written.
bool WriteCabManifest(std::string_view arch, const CLogger& log);
