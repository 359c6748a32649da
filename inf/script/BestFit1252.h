#pragma once
// What Windows' ANSI conversion makes of a character code page 1252 lacks. Windows-free.

// The code page 1252 byte of the character's best fit; 0 when it has none and reads '?'.
unsigned char VnBestFit1252(char16_t c);
