#pragma once
#include "log/Logger.h"
#include "platform/Handles.h"
#include "platform/SecurityFunctions.h"

#include <windows.h>

#include <span>
#include <string>

// Access masks of the fixed "permissions" forms.
constexpr DWORD kVnFullControl = GENERIC_ALL;
constexpr DWORD kVnReadAndExecute = GENERIC_READ | GENERIC_EXECUTE;

// The account and access of a "<path>=2" entry, gathered from its parameter lines.
struct VnSidGrant
{
    bool hasAuthority = false;
    BYTE authority = 0;
    BYTE subAuthorityCount = 0;
    DWORD subAuthorities[kVnMaxSubAuthorities] = {};
    DWORD allowed = 0;
    DWORD denied = 0;
};

enum class VnParameterStatus
{
    Taken,
    // "ALLOWED" or "DENIED" without its value: the mask stays 0.
    TakenWithoutValue,
    // Any other key: the parameters end before this line.
    NotAParameter,
    MissingValue,
    BadNumber,
    TooManySubAuthorities,
};

// Takes one parameter line into grant. fields are the line's fields from 1 on, null for an empty one.
// A value that is no decimal number in range is refused rather than read as some other account or mask.
VnParameterStatus TakePermissionParameter(const char* key, std::span<const char* const> fields,
                                          VnSidGrant& grant);

// Merges access entries into the DACLs of a file or of a folder and everything below it. Every object
// keeps the entries it has and its own inheritance state; folder links are neither changed nor walked.
// Each object is opened without following a link (below the top, relative to its folder's handle) and
// changed through that handle; a file with a second name (a hard link) is refused, since the change
// would reach it under its other name too.
class CVnPermissionsHelper
{
public:
    explicit CVnPermissionsHelper(CLogger log,
                                  const VnSecurityFunctions& functions = AdvapiSecurityFunctions());

    // Administrators: full control; Everyone: everyoneMask, replacing what Everyone's entries gave.
    DWORD GrantEveryone(const char* path, bool recursive, DWORD everyoneMask, bool isFile) const;
    // The account of grant: its allowed and denied masks, less what its inheritable entries already give.
    DWORD GrantSid(const char* path, const VnSidGrant& grant, bool isFile, bool recursive) const;

private:
    struct Request;

    DWORD GrantFromTop(const char* path, const Request& request, bool walk) const;
    DWORD Grant(HANDLE item, const std::string& path, const std::wstring& resolved, const Request& request,
                bool walk) const;
    DWORD ApplyToObject(HANDLE item, const std::string& path, const Request& request) const;
    DWORD ApplyToChildren(HANDLE folder, const std::string& path, const std::wstring& resolved,
                          const Request& request) const;
    DWORD OpenChecked(HANDLE folder, const std::wstring& nameOrPath, const std::wstring& resolved,
                      bool isFolder, CHandle& item) const;

    CLogger m_log;
    const VnSecurityFunctions& m_functions;
};
