#pragma once
#include <windows.h>

#include <string>

namespace VnTest {

// Makes link a folder link to target, as a user who can write link's folder could: a symbolic link
// where the system makes one, else (Wine 8, whose CreateSymbolicLinkW answers TRUE and makes nothing)
// a Unix symbolic link made by the machine's ln, which Wine shows as a folder reparse point as
// Windows shows a junction. False when neither could be made.
bool MakeFolderLink(const std::string& link, const std::string& target);

// Moves folder to movedTo and makes folder a link to target, as a user who can write folder's parent
// could where the system lets a folder the engine holds be renamed: Wine does from outside (the
// machine's mv), Windows never. False when that could not be done.
bool SwapFolderForLink(const std::string& folder, const std::string& movedTo, const std::string& target);

// Removes a folder link made so, never what it points at.
bool RemoveFolderLink(const std::string& link);

} // namespace VnTest
