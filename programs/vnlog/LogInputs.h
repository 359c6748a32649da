#pragma once
// What vnlog is given on its command line, read into named byte buffers: files, folders (walked) and
// zips of a VNLOGS folder.
#include "programs/vnlog/reader/LogReport.h"

#include <string>
#include <vector>

struct VnInputProblem
{
    std::string path;
    std::string message;
};

// Folders are walked; a file whose bytes start with "PK\3\4" is read as a zip. Problems (a missing
// path, a damaged zip) are collected, never thrown.
std::vector<VnLogInput> ReadLogInputs(const std::vector<std::string>& paths,
                                      std::vector<VnInputProblem>& problems);
