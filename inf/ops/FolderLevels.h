#pragma once
#include <string>

// The first level of folder, its parents included, that exists as a file; empty when there is none.
// Creating the folder path would delete that file, and a user's file is never given up for a folder.
std::string VnFileOnFolderPath(const std::string& folder);
