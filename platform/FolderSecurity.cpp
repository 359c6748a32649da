#include "platform/FolderSecurity.h"

#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/SecurityAttributes.h"
#include "platform/SecurityFunctions.h"
#include "platform/WriteAccess.h"

#include <aclapi.h>

#include <string>
#include <vector>

namespace {

std::string ErrorText(const char* what, DWORD error)
{
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

// The level is held without delete sharing: it cannot be renamed and replaced while the walk goes on.
std::string ClaimExistingLevel(const std::string& path, VnFolderReaders readers, VnOwnerReader readOwner,
                               CHandle& level)
{
    level = CHandle(CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!level)
        return ErrorText("it cannot be opened", VnLastErrorOr(ERROR_OPEN_FAILED));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(level.Get(), &info))
        return ErrorText("it cannot be read", VnLastErrorOr(ERROR_CANT_ACCESS_FILE));
    // Wine opens what a Unix link points at even so; the name's own attributes show the link there.
    const DWORD named = GetFileAttributesA(path.c_str());
    const DWORD attributes =
        info.dwFileAttributes | (named == INVALID_FILE_ATTRIBUTES ? 0 : named & FILE_ATTRIBUTE_REPARSE_POINT);
    std::string refusal = VnFolderRefusal(attributes, readOwner(level.Get()), VnOwnSidString());
    if (!refusal.empty())
        return refusal;
    CVnSecurityAttributes security(VnFolderSddl(readers));
    if (!security.Get())
        return ErrorText("its access list cannot be built", security.Error());
    // By handle, not by name: only this folder's own list changes (the descriptor carries its
    // protection), nothing is carried down into what it holds.
    if (!SetKernelObjectSecurity(level.Get(), DACL_SECURITY_INFORMATION,
                                 security.Get()->lpSecurityDescriptor))
        return ErrorText("its access list cannot be set", VnLastErrorOr(ERROR_ACCESS_DENIED));
    return std::string();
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

namespace {

// Built once: every level a product's files need is made with it.
SECURITY_ATTRIBUTES* ProductFolderSecurity()
{
    static CVnSecurityAttributes security(VnFolderSddl(VnFolderReaders::Users));
    if (!security.Get())
        SetLastError(security.Error());
    return security.Get();
}

} // namespace

BOOL VnCreateProductFolder(const char* path)
{
    SECURITY_ATTRIBUTES* security = ProductFolderSecurity();
    return security && CreateDirectoryA(path, security);
}

BOOL VnCreateProductFolder(const wchar_t* path)
{
    SECURITY_ATTRIBUTES* security = ProductFolderSecurity();
    return security && CreateDirectoryW(path, security);
}

std::string VnOwnerRefusal(const std::string& ownerSid, const std::string& ownSid)
{
    if (!ownerSid.empty() && VnIsTrustedWriter(ownerSid, ownSid))
        return std::string();
    return "it is owned by " + (ownerSid.empty() ? std::string("an account that cannot be read") : ownerSid) +
           ", not by SYSTEM or Administrators";
}

std::string VnOwnerOf(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return std::string();
    std::string text = VnSidText(owner);
    LocalFree(descriptor);
    return text;
}

std::string VnFolderRefusal(DWORD attributes, const std::string& ownerSid, const std::string& ownSid)
{
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "it is not a folder";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "it is a link";
    return VnOwnerRefusal(ownerSid, ownSid);
}

DWORD VnCreateOwnFolderPath(const std::string& base, std::initializer_list<const char*> parts,
                            VnFolderReaders readers, std::string& folder, std::string& refusal,
                            VnOwnerReader readOwner)
{
    folder = base;
    refusal.clear();
    std::vector<CHandle> held;
    for (const char* part : parts) {
        folder = VnPath::Join(folder, part);
        const DWORD error = VnCreateProtectedFolder(folder, readers);
        if (error == ERROR_SUCCESS)
            continue;
        if (error != ERROR_ALREADY_EXISTS)
            return error;
        refusal = ClaimExistingLevel(folder, readers, readOwner, held.emplace_back());
        if (!refusal.empty())
            return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}
