#pragma once
// What vnlog is given on its command line, read into named byte buffers: files, folders (walked) and
// zips of a VNLOGS folder.
#include "programs/vnlog/reader/LogReport.h"

#include <filesystem>
#include <string>
#include <vector>

struct VnInputProblem
{
    std::string path;
    std::string message;
};

// Paths are UTF-8 text here, on Windows too, where the ANSI code page cannot name every folder.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

// Folders are walked; a file whose bytes start with "PK\3\4" is read as a zip. Problems (a missing
// path, a damaged zip) are collected, never thrown.
std::vector<VnLogInput> ReadLogInputs(const std::vector<std::string>& paths,
                                      std::vector<VnInputProblem>& problems);
