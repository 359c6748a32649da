#include "inf/InfFile.h"

// Operations whose subsystems this engine does not have yet. Each one says so in the log and fails
// with ERROR_CALL_NOT_IMPLEMENTED, so that no script step passes for done.

#define VN_PENDING_COMMAND(name)                                                                             \
    DWORD CInfFile::name(const char* section, DWORD)                                                         \
    {                                                                                                        \
        m_log.Error("CInfFile::" #name "() is not available in this engine (section [%s])",                  \
                    section ? section : "");                                                                 \
        return ERROR_CALL_NOT_IMPLEMENTED;                                                                   \
    }

VN_PENDING_COMMAND(_CreateServiceUpdated)
VN_PENDING_COMMAND(_CreateService)

#undef VN_PENDING_COMMAND
