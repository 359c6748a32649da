/*
 * Builds SECURITY_ATTRIBUTES from SDDL text and owns the descriptor that the conversion allocates,
 * freeing it with LocalFree.
 */
#include "platform/SecurityAttributes.h"

#include "platform/LastError.h"

#include <sddl.h>

CVnSecurityAttributes::CVnSecurityAttributes(const char* sddl)
{
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &m_descriptor,
                                                              nullptr)) {
        // Null, so the destructor frees nothing; the attributes stay zeroed and Get returns null.
        m_descriptor = nullptr;
        m_error = VnLastErrorOr(ERROR_INVALID_SECURITY_DESCR);
        return;
    }
    m_attributes.nLength = sizeof(m_attributes);
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

CVnSecurityAttributes::~CVnSecurityAttributes()
{
    if (m_descriptor)
        LocalFree(m_descriptor);
}
