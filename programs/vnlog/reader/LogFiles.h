#pragma once
// Files of a log folder: what each is, and its lines as entries. Free of <windows.h>.
#include "programs/vnlog/reader/LogReport.h"

// Tells an installer log, a framework log, the framework's settings and what is no log apart, and
// makes its text UTF-8.
VnLogFile ClassifyLogFile(std::string name, std::string bytes);
// Appends the file's entries; counts what could not be read and says what is wrong with the file.
void ReadLogFileEntries(VnLogFile& file, uint32_t fileIndex, std::vector<VnEntry>& entries);
