#pragma once
#include <windows.h>

// Registry symbolic links, and deleting keys without ever following a link into its target.

// What the link functions need to know of the system.
struct VnRegLinkSystem
{
    bool vistaOrLater = true;
    // Keys are then opened in the 64-bit view.
    bool is64BitWindows = false;
};

// Makes root\link a link to target (a native path such as "\registry\machine\Software\X"): a new
// link, a link that already exists retargeted, or an ordinary key replaced with its contents.
// 87 for a null argument, 120 before Windows Vista.
LONG CreateRegistryLink(HKEY root, const wchar_t* link, const wchar_t* target, const VnRegLinkSystem& system);

// Deletes the link root\link itself; its target stays.
LONG DeleteRegistryLink(HKEY root, const wchar_t* link, const VnRegLinkSystem& system);

// True for a key opened with REG_OPTION_OPEN_LINK and KEY_QUERY_VALUE that is a link.
bool VnIsRegistryLink(HKEY key);

// Deletes every subkey of the open key (opened with KEY_ENUMERATE_SUB_KEYS), each with its values;
// a link among them is deleted as a link and its target stays. The first failure is returned, after
// the other subkeys were tried.
LONG VnDeleteSubkeysNoFollow(HKEY key, REGSAM view);

// Deletes the open key itself (which must have no subkeys); the result as a Win32 code.
LONG VnDeleteOpenKey(HKEY key);
