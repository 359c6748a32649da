/*
 * Classifies the running Windows by what GetVersionExA reports, which for a program without a
 * manifest can be a compatibility version. The constructor tries the extended structure first and
 * falls back to the basic one. When both fail, m_os stays OS_UNKNOWN. IsVistaOrLater builds a
 * fresh COsDetect on every call.
 */
#include "platform/OsInfo.h"

COsDetect::COsDetect()
{
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    // GetVersionExA is deprecated but is what this classification is defined by.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        m_servicePackMajor = info.wServicePackMajor;
    } else {
        // A system that rejects the extended size is retried with the basic structure, and the
        // service pack stays 0.
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)))
            return;
    }
#pragma GCC diagnostic pop
    m_os = Classify(info);
}

COsDetect::~COsDetect()
{
    m_os = OS_UNKNOWN;
}

DWORD COsDetect::Classify(const OSVERSIONINFOEXA& info)
{
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        if (info.dwMajorVersion < 4)
            return OS_9X_OLD;
        // Minor 90 marks Me; 95 (minor 0) and 98 (minor 10) both fall in OS_9X.
        return info.dwMinorVersion < 90 ? OS_9X : OS_ME;
    case VER_PLATFORM_WIN32_NT:
        if (info.dwMajorVersion <= 4)
            return OS_NT4;
        if (info.dwMajorVersion == 5)
            return info.dwMinorVersion == 0 ? OS_2000 : OS_XP;
        // Any NT major version above 5 counts as Vista or later.
        return OS_VISTA_OR_LATER;
    default:
        return OS_UNKNOWN;
    }
}

bool IsVistaOrLater()
{
    return COsDetect().Get() == COsDetect::OS_VISTA_OR_LATER;
}
