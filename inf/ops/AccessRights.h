#pragma once
#include "log/Logger.h"
#include "platform/SecurityFunctions.h"

#include <windows.h>

#include <span>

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
    DWORD Grant(const char* path, const Request& request, bool walk) const;
    DWORD ApplyToObject(const char* path, const Request& request) const;
    DWORD ApplyToChildren(const char* folder, const Request& request) const;

    CLogger m_log;
    const VnSecurityFunctions& m_functions;
};
