#pragma once
#include <windows.h>

#include <string>

namespace VnTest {

// Makes link a folder link to target, as a user who can write link's folder could: a symbolic link
// where the system makes one, else (Wine 8, whose CreateSymbolicLinkW answers TRUE and makes nothing)
// a Unix symbolic link made by the machine's ln, which Wine shows as a folder reparse point as
// Windows shows a junction. False when neither could be made.
bool MakeFolderLink(const std::string& link, const std::string& target);

} // namespace VnTest
