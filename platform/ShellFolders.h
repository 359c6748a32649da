#pragma once
#include <string>

// Shell folders through SHGetFolderPathA of "SHFolder.dll", loaded for the call and freed after.
// csidl may carry CSIDL_FLAG_CREATE. False when the library, the function or the folder is missing.
bool GetShellFolderPath(int csidl, std::string& path);
// CSIDL_COMMON_APPDATA, with CSIDL_FLAG_CREATE when create is set.
bool GetCommonAppDataPath(std::string& path, bool create);
