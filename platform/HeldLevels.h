#pragma once
// The folders above an item, held from the volume's root down. A check of the levels by path holds only
// at the instant it runs: whoever may write a folder above the item can swap a level for a link before
// the next call. Held, each level was opened relative to the one above it without following a link, and
// stays open without delete sharing, so none of them can be renamed, deleted or replaced until the hold
// ends: what is then done by path reaches the item the walk reached.
#include "platform/Handles.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CVnHeldLevels
{
public:
    // Holds every existing folder above the item of a full or relative path. 0; kVnErrorLinkInPath with
    // offending set when a level is a link; 32 while someone holds a level for deleting or renaming it;
    // or the error of opening one. A missing level ends the walk: nothing below it exists.
    DWORD Hold(const std::wstring& path, std::wstring* offending = nullptr);
    void Release() { m_levels.clear(); }
    // The level just above the item, or null when the hold ended at a missing level or failed.
    HANDLE Innermost() const { return m_whole && !m_levels.empty() ? m_levels.back()->Get() : nullptr; }
    // Opens the item itself for acting on it through the handle, never by its path again: relative to
    // the level above it. kVnErrorLinkInPath when the item is a link (remove it by its name, as a link);
    // attributes read through the handle.
    DWORD OpenItem(DWORD access, DWORD share, CHandle& item, DWORD& attributes) const;

private:
    std::vector<std::shared_ptr<const CHandle>> m_levels;
    // The item's full path and its name in the level above it.
    std::wstring m_itemPath;
    std::wstring m_itemName;
    bool m_whole = false;
};

// While one lives on a thread, the levels that thread's holds open stay open for the next hold to use
// again: a command that places or deletes thousands of files in one tree opens each folder once (under
// Wine a level costs a relative open and two attribute reads). A level held this way still cannot be
// renamed; one at or below an item a hold is taken for is let go first, so the operation on that item
// is never refused by its own earlier holds. Only around one command's lines: outside, nothing is held
// between operations that others (a program the script runs) might want to rename.
class CVnHeldLevelsScope
{
public:
    CVnHeldLevelsScope();
    ~CVnHeldLevelsScope();
    CVnHeldLevelsScope(const CVnHeldLevelsScope&) = delete;
    CVnHeldLevelsScope& operator=(const CVnHeldLevelsScope&) = delete;
};

// Makes a folder as CreateDirectoryW does (FALSE with the last error). Inside a scope it is made
// relative to the held level above it and kept held from the instant it exists: the holds below it
// open and judge it no more, and no one had a moment to replace it before the first of them.
BOOL VnCreateHeldFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security);
