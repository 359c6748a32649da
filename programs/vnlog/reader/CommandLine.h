#pragma once
// What a logged command line and a line's bracket tell about a run. Free of <windows.h>.
#include <string>
#include <string_view>

// "install", "uninstall", "cleanup service", "factory installation", "factory preparation",
// "restart", "install the engine itself"; empty when the line names none.
std::string ModeOfCommandLine(std::string_view commandLine);
// The file name of the script argument (the last argument that is not a parameter).
std::string ScriptOfCommandLine(std::string_view commandLine);
// "setup.inf" of "setup.inf, {appid}" or of "setup.inf"; empty for a bracket of an id alone.
std::string ScriptOfBracket(std::string_view bracket);
// "{appid}" of "setup.inf, {appid}"; empty when the bracket holds one name.
std::string AppIdOfBracket(std::string_view bracket);
