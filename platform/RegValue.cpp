/*
 * Reads, writes and deletes one registry value by root, subkey and name through the ANSI registry
 * calls, opening a fresh key for each call and holding it in a local CHKey. The options choose the
 * WOW64 view, which VnRegViewOf turns into KEY_WOW64_* bits, and whether the value goes through
 * the record format. On a write, Record::Seal wraps the type and data into a byte record that is
 * stored as REG_BINARY; on a read, ReadStored fetches the whole stored value and Record::Open
 * gives back the original type and data.
 */
#include "platform/RegValue.h"

#include "platform/Handles.h"
#include "platform/Md5.h"
#include "platform/ObfuscatedRecord.h"

#include <vector>

namespace {

namespace Record = VnObfuscatedRecord;

LONG OpenKey(HKEY root, const char* subkey, REGSAM access, CHKey* key)
{
    // A null subkey becomes "", which opens a second handle to root itself.
    return RegOpenKeyExA(root, subkey ? subkey : "", 0, access, key->Put());
}

// The whole stored value; one that grows between the two reads gives ERROR_MORE_DATA.
LONG ReadStored(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* bytes)
{
    DWORD size = 0;
    // This first query passes no buffer and only learns the size, which the buffer is then given.
    LONG result = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    bytes->resize(size);
    result = RegQueryValueExA(key, name, nullptr, type, bytes->data(), &size);
    // The second read may return fewer bytes than the first reported, and the trim keeps only what
    // was written.
    if (result == ERROR_SUCCESS)
        bytes->resize(size);
    return result;
}

LONG ReadObfuscated(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    DWORD storedType = REG_NONE;
    std::vector<BYTE> record;
    LONG result = ReadStored(key, name, &storedType, &record);
    if (result != ERROR_SUCCESS)
        return result;
    // VnRegWriteValue always stores a record as REG_BINARY, so a value of any other type cannot be
    // a record.
    if (storedType != REG_BINARY)
        return ERROR_INVALID_DATA;
    uint32_t plainType = REG_NONE;
    // A null data is a size query: with a capacity of 0, the size that Record::Open reports goes
    // back through *size, as it does for a buffer that is too small.
    uint32_t plainSize = data ? *size : 0;
    result = Record::Open(Record::kKey, record, VnSystemMd5, &plainType, data, &plainSize);
    // ERROR_MORE_DATA still fills in type and size, so the caller can size a buffer and call
    // again, as with RegQueryValueExA.
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        if (type)
            *type = plainType;
        *size = plainSize;
    }
    return result;
}

} // namespace

REGSAM VnRegViewOf(DWORD options)
{
    // The 64-bit option wins when both are set: options 0x18 give KEY_WOW64_64KEY. With neither
    // set, the result is 0, the caller's default view.
    if (options & VNREG_64BIT_VIEW)
        return KEY_WOW64_64KEY;
    return (options & VNREG_32BIT_VIEW) ? KEY_WOW64_32KEY : 0;
}

DWORD VnRegViewOptionsOf(REGSAM access)
{
    if (access & KEY_WOW64_64KEY)
        return VNREG_64BIT_VIEW;
    // DWORD{} gives both arms of the conditional the same type, instead of the enum on one side
    // and an int on the other.
    return (access & KEY_WOW64_32KEY) ? DWORD{VNREG_32BIT_VIEW} : 0;
}

LONG VnRegWriteValue(HKEY root, const char* subkey, const char* name, DWORD type, const BYTE* data,
                     DWORD size, DWORD options)
{
    // Null data with a nonzero size is rejected; null data with a size of 0 writes an empty value.
    if (!root || (!data && size))
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> record;
    if (options & VNREG_OBFUSCATED) {
        // The span gets length 0 when data is null, so no span ever pairs a null pointer with a
        // length.
        LONG sealed = Record::Seal(Record::kKey, type, std::span<const uint8_t>(data, data ? size : 0),
                                   VnSystemMd5, &record);
        if (sealed != ERROR_SUCCESS)
            return sealed;
        // From here on the record stands in for the caller's bytes; record is a local, so it lives
        // past the RegSetValueExA call below.
        type = REG_BINARY;
        data = record.data();
        size = static_cast<DWORD>(record.size());
    }
    CHKey key;
    // RegCreateKeyExA opens an existing key, or creates the key together with any missing parents,
    // always asking for full access plus the view bits.
    LONG result = RegCreateKeyExA(root, subkey ? subkey : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS | VnRegViewOf(options), nullptr, key.Put(), nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    return RegSetValueExA(key.Get(), name, 0, type, data, size);
}

LONG VnRegReadValue(HKEY root, const char* subkey, const char* name, DWORD* type, BYTE* data, DWORD* size,
                    DWORD options)
{
    // A data buffer with no size to bound it is rejected.
    if (!root || (data && !size))
        return ERROR_INVALID_PARAMETER;
    CHKey key;
    LONG result = OpenKey(root, subkey, KEY_READ | VnRegViewOf(options), &key);
    if (result != ERROR_SUCCESS)
        return result;
    if (!type && !data && !size)
        return RegQueryValueExA(key.Get(), name, nullptr, nullptr, nullptr, nullptr);
    if (!(options & VNREG_OBFUSCATED))
        return RegQueryValueExA(key.Get(), name, nullptr, type, data, size);
    // The record path needs size even for a size query, because it reports the plain size through
    // it.
    if (!size)
        return ERROR_INVALID_PARAMETER;
    return ReadObfuscated(key.Get(), name, type, data, size);
}

LONG VnRegDeleteValue(HKEY root, const char* subkey, const char* name, DWORD options)
{
    if (!root)
        return ERROR_INVALID_PARAMETER;
    CHKey key;
    // Deleting a value needs only KEY_WRITE, and a missing key fails here rather than being
    // created.
    LONG result = OpenKey(root, subkey, KEY_WRITE | VnRegViewOf(options), &key);
    if (result != ERROR_SUCCESS)
        return result;
    return RegDeleteValueA(key.Get(), name);
}
