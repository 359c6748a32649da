/*
 * Picks and opens a script object from the install type flags; plain installs go to the engine's
 * own factory unchanged.
 */
#include "factory/InfFileFactory.h"

#include "factory/InfFileFactoryInstall.h"
#include "factory/InfFileFactoryPrep.h"

#include <new>

BOOL VnCreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                     CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                     VnProgressCallback progressCallback, VnRebootCallback rebootCallback, CInfFile** inf,
                     const VnFactoryPrepSettings* prepSettings)
{
    // With neither factory flag, the engine's CreateInfFile gets every argument, and none of the
    // checks below apply.
    if (!(installType & (VN_FACTORY_PREP | VN_FACTORY_INSTALL)))
        return ::CreateInfFile(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd,
                               isSubInf, ldFlag, progressCallback, rebootCallback, inf);
    if (!path || !*path || !inf)
        return FALSE;
    *inf = nullptr;
    // *inf is cleared just before, so every later failure leaves it null.
    CInfFile* created = nullptr;
    // Preparation wins when both flags are set.
    if (installType & VN_FACTORY_PREP) {
        CInfFileFactoryPrep* prep = new (std::nothrow) CInfFileFactoryPrep();
        // Without settings the object keeps its default target and empty folders.
        if (prep && prepSettings)
            prep->Configure(*prepSettings);
        created = prep;
    } else {
        created = new (std::nothrow) CInfFileFactoryInstall();
    }
    if (!created) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!created->_Init(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd, isSubInf,
                        ldFlag, progressCallback, rebootCallback)) {
        // The init error is read while the object is still held and set as the last error after
        // Release, so the caller's GetLastError sees it.
        const DWORD error = created->InitError();
        created->Release();
        SetLastError(error);
        return FALSE;
    }
    *inf = created;
    return TRUE;
}
