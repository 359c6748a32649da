#include "platform/FolderSecurity.h"

#include "platform/FolderWalk.h"
#include "platform/Handles.h"
#include "platform/HeldLevels.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/SecurityAttributes.h"
#include "platform/SecureRandom.h"
#include "platform/SecurityFunctions.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ErrorText(const char* what, DWORD error)
{
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

// The level is held without delete sharing: it cannot be renamed and replaced while the walk goes on.
std::string ClaimExistingLevel(const std::string& path, VnFolderReaders readers, CHandle& level)
{
    level = CHandle(CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!level)
        return ErrorText("it cannot be opened", VnLastErrorOr(ERROR_OPEN_FAILED));
    const DWORD own = VnAttributesOf(level.Get());
    if (own == INVALID_FILE_ATTRIBUTES)
        return ErrorText("it cannot be read", VnLastErrorOr(ERROR_CANT_ACCESS_FILE));
    // Wine opens what a Unix link points at even so; the name's own attributes show the link there.
    const DWORD named = GetFileAttributesA(path.c_str());
    const DWORD attributes =
        own | (named == INVALID_FILE_ATTRIBUTES ? 0 : named & FILE_ATTRIBUTE_REPARSE_POINT);
    std::string refusal = VnFolderRefusal(attributes, VnJudgeHeldOwner(level.Get(), VnToWide(path, CP_ACP)));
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

BOOL VnCreateHeldProductFolder(const char* path)
{
    SECURITY_ATTRIBUTES* security = ProductFolderSecurity();
    const std::optional<std::wstring> wide = path ? VnTryToWide(path, CP_ACP) : std::nullopt;
    if (!wide) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    return security && VnCreateHeldFolder(*wide, security);
}

std::string VnFolderRefusal(DWORD attributes, const CVnVerdict& owner)
{
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "it is not a folder";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "it is a link";
    return owner.Why();
}

namespace {

DWORD RenameThrough(HANDLE item, const std::wstring& to)
{
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    memcpy(rename->FileName, to.c_str(), rename->FileNameLength);
    return SetFileInformationByHandle(item, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))
               ? ERROR_SUCCESS
               : VnLastErrorOr(ERROR_CANNOT_MAKE);
}

// Renamed through a handle on the level itself, so that a link is renamed as itself and what it points
// at is never touched; Wine opens what its Unix links point at even so, which is refused. The new name
// is random, so nobody can have made it first.
DWORD SetLevelAside(const std::string& level, std::string& aside)
{
    DWORD random = 0;
    if (!VnSecureRandom(&random, sizeof(random)))
        return VnLastErrorOr(ERROR_CANNOT_MAKE);
    char suffix[24] = {};
    snprintf(suffix, sizeof(suffix), ".setaside-%08lx", static_cast<unsigned long>(random));
    aside = level + suffix;
    const std::wstring path = VnToWide(level, CP_ACP);
    CHandle item;
    if (const DWORD error = VnOpenItem(path, DELETE | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, item))
        return error;
    if (VnLinkOf(item.Get(), path) == VnLinkKind::Followed)
        return kVnErrorLinkInPath;
    return RenameThrough(item.Get(), VnToWide(aside, CP_ACP));
}

DWORD CreateOwnLevels(const std::string& base, std::initializer_list<const char*> parts,
                      VnFolderReaders readers, std::string& folder, std::string& refusal,
                      std::vector<VnSetAsideLevel>* setAside)
{
    folder = base;
    refusal.clear();
    std::vector<CHandle> held;
    for (const char* part : parts) {
        folder = VnPath::Join(folder, part);
        DWORD error = VnCreateProtectedFolder(folder, readers);
        if (error == ERROR_SUCCESS)
            continue;
        if (error != ERROR_ALREADY_EXISTS)
            return error;
        CHandle& level = held.emplace_back();
        refusal = ClaimExistingLevel(folder, readers, level);
        if (refusal.empty())
            continue;
        if (!setAside)
            return ERROR_ACCESS_DENIED;
        // Held, it could not be renamed.
        level.Reset();
        std::string aside;
        if ((error = SetLevelAside(folder, aside)) == ERROR_SUCCESS)
            error = VnCreateProtectedFolder(folder, readers);
        if (error != ERROR_SUCCESS) {
            refusal += "; it cannot be replaced (error " + std::to_string(error) + ")";
            return ERROR_ACCESS_DENIED;
        }
        setAside->push_back({folder, aside, refusal});
        refusal.clear();
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD VnCreateOwnFolderPath(const std::string& base, std::initializer_list<const char*> parts,
                            VnFolderReaders readers, std::string& folder, std::string& refusal)
{
    return CreateOwnLevels(base, parts, readers, folder, refusal, nullptr);
}

DWORD VnCreateOwnFolderPathSettingAside(const std::string& base, std::initializer_list<const char*> parts,
                                        VnFolderReaders readers, std::string& folder, std::string& refusal,
                                        std::vector<VnSetAsideLevel>& setAside)
{
    return CreateOwnLevels(base, parts, readers, folder, refusal, &setAside);
}
