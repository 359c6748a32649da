#pragma once
// Script text as SetupAPI decodes it and as the engine's ANSI calls see it. A script is untrusted bytes,
// so this stays free of <windows.h>.
#include <string>
#include <string_view>

// The file's characters: UTF-16 (little-endian) after a UTF-16 byte-order mark, which is dropped with an
// odd last byte; any other file is code page 1252, byte for byte.
std::u16string VnDecodeScript(std::string_view bytes, bool* utf16 = nullptr);
// What the engine's ANSI calls give for a text: code page 1252, a character it lacks as its best fit
// ('Ł' as 'L') or, without one, as '?'.
std::string VnToCp1252(std::u16string_view text);
// Code page 1252 text as UTF-8, for people and JSON.
std::string VnCp1252ToUtf8(std::string_view text);
// UTF-16 text as UTF-8, for people.
std::string VnUtf16ToUtf8(std::u16string_view text);
// Bytes that form UTF-8 with at least one character above 127: what most editors save.
bool VnIsUtf8Text(std::string_view bytes);
// True when the character has no code page 1252 form: it reaches the engine as its best fit or '?'.
bool VnLacksCp1252(char16_t c);

// Lower case as SetupAPI folds section names and keys when it compares them: ASCII letters only ("É" and
// "é" name two sections).
char16_t VnFoldCase(char16_t c);
std::u16string VnFolded(std::u16string_view text);
bool VnSameFolded(std::u16string_view a, std::u16string_view b);
// The same for the engine's code page 1252 text.
bool VnSameIgnoringCase(std::string_view a, std::string_view b);
// The key two such texts share exactly when VnSameIgnoringCase holds for them.
std::string VnFoldedCp1252(std::string_view text);
