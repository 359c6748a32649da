/*
 * Overrides the value read and write of the registry key so that the stored data is a scrambled
 * envelope, always written as REG_BINARY. SetValue turns text types into UTF-8, seals the type and
 * bytes with VnScramble::SealValue, and writes through the base class. QueryValue reads the stored
 * bytes, opens the envelope, turns UTF-8 text back into UTF-16, and hands it out under the usual
 * size protocol. The caller's type travels inside the envelope, not in the registry type.
 */
#include "platform/ObfuscatedRegKey.h"

#include "platform/Scramble.h"
#include "platform/TextConvert.h"

#include <cstring>

namespace Basalt {

namespace {

bool IsTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Embedded and trailing zeros are kept: multi-strings convert as one run of characters.
LONG WideToUtf8(const void* data, DWORD size, std::vector<uint8_t>* utf8)
{
    // An odd byte count cannot be UTF-16 text.
    if (size % sizeof(wchar_t))
        return ERROR_INVALID_PARAMETER;
    std::wstring_view text(static_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    // With WC_ERR_INVALID_CHARS, invalid UTF-16 gives no result instead of substituted characters,
    // and this is reported as ERROR_NO_UNICODE_TRANSLATION.
    std::optional<std::string> bytes = VnTryFromWide(text, CP_UTF8, WC_ERR_INVALID_CHARS);
    if (!bytes)
        return ERROR_NO_UNICODE_TRANSLATION;
    utf8->assign(bytes->begin(), bytes->end());
    return ERROR_SUCCESS;
}

LONG Utf8ToWide(const std::vector<uint8_t>& utf8, std::vector<uint8_t>* wide)
{
    std::string_view bytes(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    std::optional<std::wstring> text = VnTryToWide(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (!text)
        return ERROR_INVALID_DATA;
    const uint8_t* chars = reinterpret_cast<const uint8_t*>(text->data());
    // The size is in bytes, as registry data sizes are. Terminating zeros that were stored are
    // part of the converted run.
    wide->assign(chars, chars + text->size() * sizeof(wchar_t));
    return ERROR_SUCCESS;
}

} // namespace

LONG CObfuscatedRegKeyImpl::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size)
{
    if (!Handle() || !size)
        return ERROR_INVALID_PARAMETER;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    LONG result = ReadStoredValue(name, &storedType, &stored);
    if (result != ERROR_SUCCESS)
        return result;
    uint32_t valueType = 0;
    std::vector<uint8_t> plain;
    // A value of any other registry type, or bytes that do not open, did not come from SetValue
    // and reads as invalid data.
    if (storedType != REG_BINARY || !VnScramble::OpenValue(stored, &valueType, &plain))
        return ERROR_INVALID_DATA;
    // For text the size reported is that of the UTF-16 form, so it differs from the stored UTF-8
    // length.
    if (IsTextType(valueType)) {
        std::vector<uint8_t> wide;
        if ((result = Utf8ToWide(plain, &wide)) != ERROR_SUCCESS)
            return result;
        plain.swap(wide);
    }
    if (type)
        *type = valueType;
    // This is the same protocol as a registry read: the needed size comes back even when data is
    // null or ERROR_MORE_DATA is returned.
    DWORD room = *size;
    *size = static_cast<DWORD>(plain.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < plain.size())
        return ERROR_MORE_DATA;
    if (!plain.empty())
        memcpy(data, plain.data(), plain.size());
    return ERROR_SUCCESS;
}

LONG CObfuscatedRegKeyImpl::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    if (!Handle() || !data || size == 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> plain;
    if (IsTextType(type)) {
        LONG result = WideToUtf8(data, size, &plain);
        if (result != ERROR_SUCCESS)
            return result;
    } else {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        plain.assign(bytes, bytes + size);
    }
    std::vector<uint8_t> envelope = VnScramble::SealValue(type, plain);
    // The envelope adds its own bytes to the data, so it can exceed the DWORD size the registry
    // takes even when size did not.
    if (envelope.size() > MAXDWORD)
        return ERROR_INVALID_PARAMETER;
    // This calls the base write with REG_BINARY; the caller's type is kept only inside the
    // envelope.
    return CRegKeyImpl::SetValue(name, REG_BINARY, envelope.data(), static_cast<DWORD>(envelope.size()));
}

CObfuscatedRegKey::CObfuscatedRegKey() : CRegKey(std::make_shared<CObfuscatedRegKeyImpl>()) {}

} // namespace Basalt
