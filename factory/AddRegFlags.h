#pragma once
// The flags field of an "AddReg" line (SetupAPI's FLG_ADDREG_* bits) as a factory preparation reads
// it: the value type to store and what to do with the value. Free of <windows.h>: script text.
#include <cstdint>
#include <string_view>

enum class VnAddRegOperation
{
    Set,
    DeleteValue,
    CreateKeyOnly,
    NoClobber,
    OverwriteOnly,
    Append,
};

// Registry value types by their stored numbers.
enum VnAddRegType : uint32_t
{
    kVnAddRegSz = 1,
    kVnAddRegExpandSz = 2,
    kVnAddRegBinary = 3,
    kVnAddRegDword = 4,
    kVnAddRegMultiSz = 7,
};

struct VnAddRegFlags
{
    uint32_t type = kVnAddRegDword;
    VnAddRegOperation operation = VnAddRegOperation::Set;
};

enum class VnAddRegFlagsResult
{
    Parsed,
    // Empty, "0" or 0: a REG_SZ value.
    DefaultString,
    // FLG_ADDREG_APPEND without FLG_ADDREG_TYPE_MULTI_SZ.
    AppendWithoutMultiString,
    // No number, or a type the cache does not store.
    Invalid,
};

// Decimal, or hexadecimal after "0x" (any case); the whole text must be the number.
bool VnParseAddRegNumber(std::string_view text, uint32_t* number);

// flags holds the caller's preset (REG_DWORD, set) and receives the type and operation.
VnAddRegFlagsResult VnParseAddRegFlags(std::string_view text, VnAddRegFlags* flags);
