#include "factory/InfFileFactory.h"

#include "factory/InfFileFactoryInstall.h"
#include "factory/InfFileFactoryPrep.h"

#include <new>

BOOL VnCreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                     CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                     VnProgressCallback progressCallback, VnRebootCallback rebootCallback, CInfFile** inf)
{
    if (!(installType & (VN_FACTORY_PREP | VN_FACTORY_INSTALL)))
        return ::CreateInfFile(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd,
                               isSubInf, ldFlag, progressCallback, rebootCallback, inf);
    if (!path || !*path || !inf)
        return FALSE;
    *inf = nullptr;
    CInfFile* created = (installType & VN_FACTORY_PREP)
                            ? static_cast<CInfFile*>(new (std::nothrow) CInfFileFactoryPrep())
                            : static_cast<CInfFile*>(new (std::nothrow) CInfFileFactoryInstall());
    if (!created) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!created->_Init(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd, isSubInf,
                        ldFlag, progressCallback, rebootCallback)) {
        created->Release();
        return FALSE;
    }
    *inf = created;
    return TRUE;
}
