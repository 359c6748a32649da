#include "platform/FolderSecurity.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/SecurityAttributes.h"
#include "platform/SecurityFunctions.h"

#include <aclapi.h>

namespace {

constexpr const char* kTrustedOwners[] = {
    "S-1-5-18",
    "S-1-5-32-544",
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};

std::string OwnerOf(const std::string& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::string();
    std::string text = VnSidText(owner);
    LocalFree(descriptor);
    return text;
}

std::string OwnAccount()
{
    CHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        return std::string();
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &size))
        return std::string();
    return VnSidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

} // namespace

const char* VnFolderSddl(VnFolderReaders readers)
{
    // Object and container inherit on every entry; FRFX is read and execute, not list-and-write.
    return readers == VnFolderReaders::Users ? "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)"
                                             : "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}

DWORD VnCreateProtectedFolder(const std::string& path, VnFolderReaders readers, VnCreateFolderFn create)
{
    CVnSecurityAttributes security(VnFolderSddl(readers));
    if (!security.Get())
        return security.Error();
    return create(path.c_str(), security.Get()) ? ERROR_SUCCESS : VnLastErrorOr(ERROR_CANNOT_MAKE);
}

std::string VnFolderRefusal(DWORD attributes, const std::string& ownerSid, const std::string& ownSid)
{
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "it is not a folder";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "it is a link";
    for (const char* trusted : kTrustedOwners)
        if (ownerSid == trusted)
            return std::string();
    if (!ownerSid.empty() && ownerSid == ownSid)
        return std::string();
    return "it is owned by " + (ownerSid.empty() ? std::string("an account that cannot be read") : ownerSid) +
           ", not by SYSTEM or Administrators";
}

std::string VnFolderRefusal(const std::string& path)
{
    return VnFolderRefusal(GetFileAttributesA(path.c_str()), OwnerOf(path), OwnAccount());
}

bool VnCreateOwnFolderPath(const std::string& base, std::initializer_list<const char*> parts,
                           VnFolderReaders readers, std::string& folder, std::string& refusal)
{
    folder = base;
    refusal.clear();
    for (const char* part : parts) {
        folder = VnPath::Join(folder, part);
        const DWORD error = VnCreateProtectedFolder(folder, readers);
        if (error == ERROR_SUCCESS)
            continue;
        if (error != ERROR_ALREADY_EXISTS)
            return false;
        refusal = VnFolderRefusal(folder);
        if (!refusal.empty())
            return false;
    }
    return true;
}
