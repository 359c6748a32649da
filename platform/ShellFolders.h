#pragma once
#include <windows.h>

#include <string>

// Shell folders through SHGetFolderPathA of "SHFolder.dll", loaded for the call and freed after.
// csidl may carry CSIDL_FLAG_CREATE. False when the library, the function or the folder is missing.
bool GetShellFolderPath(int csidl, std::string& path);
// CSIDL_COMMON_APPDATA, with CSIDL_FLAG_CREATE when create is set.
bool GetCommonAppDataPath(std::string& path, bool create);
// A known folder (SHGetKnownFolderPath) with the KF_FLAG_ bits in flags. False, with the last error
// set to ERROR_PATH_NOT_FOUND, when the system does not know the folder.
bool GetKnownFolderPath(const GUID& id, DWORD flags, std::wstring& folder);
