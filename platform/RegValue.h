#pragma once
#include <windows.h>

// Options of VnRegWriteValue, VnRegReadValue and VnRegDeleteValue.
enum VnRegOptions : DWORD
{
    // The value is stored as a scrambled "VNRG" record.
    VNREG_OBFUSCATED = 0x1,
    VNREG_32BIT_VIEW = 0x8,
    VNREG_64BIT_VIEW = 0x10,
};

// The registry view bits (KEY_WOW64_32KEY or KEY_WOW64_64KEY) that the options ask for, and the
// view options of an access mask.
REGSAM VnRegViewOf(DWORD options);
DWORD VnRegViewOptionsOf(REGSAM access);

// Writes the value, creating the key when it is missing. Obfuscated: the record of type and data is
// written as REG_BINARY (87 for empty data, 6000 when it cannot be made).
LONG VnRegWriteValue(HKEY root, const char* subkey, const char* name, DWORD type, const BYTE* data,
                     DWORD size, DWORD options);

// Reads the value as RegQueryValueExA does (a null data asks for the size). Obfuscated: the type and
// plain data of the stored record; 13 for a value that is no intact record, 234 with the needed size
// for a buffer that is too small, 6001 when the record cannot be checked. Without type, data and
// size it only tells whether the value exists: 0, or 2 when the key or the value is missing.
LONG VnRegReadValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data, DWORD* size,
                    DWORD options);

// Deletes the value in the view the options name (the default view without one).
LONG VnRegDeleteValue(HKEY root, const char* subkey, const char* name, DWORD options);
