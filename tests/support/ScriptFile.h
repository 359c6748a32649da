#pragma once
#include <windows.h>

#include <string>

class CCleanUp;
class CInfFile;

namespace VnTest {

// The text with the [Version] section every script starts with in front of it.
std::string WithVersionHeader(const std::string& body);
// Writes the bytes as they are (scripts carry their own CRLF line ends); returns the path.
std::string WriteTextFile(const std::string& path, const std::string& text,
                          DWORD attributes = FILE_ATTRIBUTE_NORMAL);
// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
// A fixture of the build ("exe\customfn.dll"), as the Wine machine sees it.
std::string FixturePath(const std::string& relative);
// Opens the object on the script as the engine does for a run, with the test's cleanup list.
BOOL InitScript(CInfFile& inf, const std::string& path, DWORD installType, const char* appId, BOOL copyToTemp,
                CCleanUp* cleanup);

} // namespace VnTest
