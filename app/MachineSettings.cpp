/*
 * Reads installer switches from one fixed key in the 32-bit registry view. A value is accepted
 * only when its size matches exactly, and for OemMode its type and contents too.
 */
#include "app/MachineSettings.h"

#include "platform/Handles.h"

#include <windows.h>

namespace {
const char kSettingsKey[] = "Software\\VarnexInstaller";

// Reads a value of exactly `size` bytes; false when missing, of another size or (with a type) of another
// type.
bool ReadSmallValue(HKEY root, const char* name, DWORD wantedType, void* data, DWORD size)
{
    CHKey key;
    if (RegOpenKeyExA(root, kSettingsKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    // got starts as the buffer size; a larger value fails the query, and a shorter one fails the
    // size check.
    DWORD got = size;
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, static_cast<BYTE*>(data), &got) != ERROR_SUCCESS)
        return false;
    return (wantedType == REG_NONE || type == wantedType) && got == size;
}
} // namespace

bool ReadFullLogsSetting()
{
    DWORD value = 0;
    // REG_NONE skips the type check, so any 4-byte value holding 1 counts.
    return ReadSmallValue(HKEY_LOCAL_MACHINE, "FullLogs", REG_NONE, &value, sizeof(value)) && value == 1;
}

namespace {
bool OemModeIn(HKEY root)
{
    char value[2] = {};
    // Exactly two bytes, "1" and its null, are required: "10" is too large, and "1" without a null
    // is too short.
    return ReadSmallValue(root, "OemMode", REG_SZ, value, sizeof(value)) && value[0] == '1' &&
           value[1] == '\0';
}
} // namespace

bool ReadOemModeSetting(const CLogger& log)
{
    if (OemModeIn(HKEY_LOCAL_MACHINE))
        return true;
    // The per-user value is read only to warn; it never turns the mode on.
    if (OemModeIn(HKEY_CURRENT_USER))
        log.Warning("..OemMode under HKEY_CURRENT_USER\\%s is ignored: the setting is read from "
                    "HKEY_LOCAL_MACHINE\\%s",
                    kSettingsKey, kSettingsKey);
    return false;
}
