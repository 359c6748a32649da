#include "platform/FolderSecurity.h"

#include "platform/LastError.h"
#include "platform/SecurityAttributes.h"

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
