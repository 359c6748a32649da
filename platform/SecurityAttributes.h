#pragma once
#include <windows.h>

// Security attributes made from a descriptor in SDDL text, for objects the engine creates with an
// explicit access list.
class CVnSecurityAttributes
{
public:
    explicit CVnSecurityAttributes(const char* sddl);
    CVnSecurityAttributes(const CVnSecurityAttributes&) = delete;
    CVnSecurityAttributes& operator=(const CVnSecurityAttributes&) = delete;
    ~CVnSecurityAttributes();

    // 0, or the error of building the descriptor.
    DWORD Error() const { return m_error; }
    // Null when the descriptor could not be built.
    SECURITY_ATTRIBUTES* Get() { return m_error == ERROR_SUCCESS ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
    DWORD m_error = ERROR_SUCCESS;
};

// A kernel object (mutex, event) that only SYSTEM and the Administrators group may open.
inline constexpr char kVnSystemAndAdministratorsObject[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";
