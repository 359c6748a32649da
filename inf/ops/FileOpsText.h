#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Text rules of the file-placing commands. Folder names found on disk and script fields are read
// here, so this stays free of <windows.h>.

// Four-part version "a,b,c,d" (major, minor, build, revision).
struct VnVersionParts
{
    uint32_t part[4] = {};
};

// Reads "%u,%u,%u,%u": reading stops at the first part that is not a run of digits, and that
// part and the ones after it stay 0 ("7,1" reads as 7,1,0,0). A number beyond 32 bits saturates.
VnVersionParts VnParseVersion(std::string_view text);
// Weights that compare like the versions: the first differing part outweighs all lower ones, the
// weights are equal exactly when the versions are, and an empty version is less than any other.
void VnVersionWeights(std::string_view a, int* weightA, std::string_view b, int* weightB);

// The name up to its last '.'; the whole name when it has none.
std::string_view VnFileStem(std::string_view name);
// One level of a path: not empty, no '\', '/' or ':', and neither "." nor "..". A key that is not
// one would read from or write to places outside the folders the script names.
bool VnIsPlainName(std::string_view name);
// A "rencopy" destination naming the target file itself: longer than 3 characters with '.' as its
// fourth-from-last character (a three-character extension).
bool VnIsTargetFileForm(std::string_view destination);
// A path from a drive root ("C:\\...") or a share ("\\\\server\\..."): relative paths would resolve
// against whatever the current folder of the engine (or of the later cleanup run) is.
bool VnIsFullPath(std::string_view path);
// A directory-ID field: decimal digits only, within 32 bits.
bool VnParseDirectoryId(std::string_view text, uint32_t* id);
// The key of a directory-ID line: the decimal number it begins with (within 32 bits); what follows the
// digits is ignored ("49000abc" is 49000).
bool VnReadDirectoryIdKey(std::string_view text, uint32_t* id);
