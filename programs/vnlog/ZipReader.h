#pragma once
// The members of a zip archive, as Windows' "Send to compressed folder" and zip tools write them:
// stored or deflated. Untrusted bytes: every size and offset is checked.
#include "programs/vnlog/reader/LogReport.h"

#include <string>
#include <string_view>
#include <vector>

// False with a message when the archive cannot be read; members that cannot be read are skipped and
// named in problems.
bool ReadZipMembers(std::string_view zip, std::vector<VnLogInput>& members,
                    std::vector<std::string>& problems, std::string& message);
