/*
 * Applies a script's AddReg sections to the process registry cache rather than the live registry.
 * AddRegEntriesFromSectionCommand walks a section's lines and hands the root, subkey, name, flags
 * and value fields to AddRegEntryToCache. That method checks the flags, applies the create-only,
 * delete, no-clobber, overwrite-only and append rules, and builds the bytes with _BuildData. For
 * an append, it first reads the cached multi-string through ReadCachedMultiString so that old and
 * new strings are merged. A failing line is logged and the walk goes on; the section's result is
 * the last failure seen.
 */
#include "factory/InfFileFactoryPrep.h"

#include "factory/RegistryCache.h"
#include "inf/ops/RegValueData.h"

#include <algorithm>

namespace {

// Fields 1 to 5 of an AddReg line: root, subkey, value name, flags, value; binary and multi-string
// data continue in the fields after the flags.
constexpr DWORD kFirstDataField = 5;

std::vector<std::string> SplitMultiString(const BYTE* data, DWORD size)
{
    // Reads NUL-terminated strings out of a REG_MULTI_SZ buffer until the first empty string or
    // the end of size. For example, "a\0bc\0\0" gives {"a", "bc"}. strnlen is bounded by the bytes
    // left, so an unterminated tail is still taken.
    std::vector<std::string> strings;
    const char* text = reinterpret_cast<const char*>(data);
    size_t at = 0;
    while (at < size) {
        size_t length = strnlen(text + at, size - at);
        if (length == 0)
            break;
        strings.emplace_back(text + at, length);
        at += length + 1;
    }
    return strings;
}

} // namespace

DWORD CInfFileFactoryPrep::AddRegEntriesFromSectionCommand(const char* section)
{
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    m_log.Detail("Line Count (# entries): '%d', Section: '%s'", static_cast<int>(count), section);
    DWORD result = ERROR_SUCCESS;
    for (LONG index = 0; index < count; ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, section, static_cast<DWORD>(index), &line)) {
            m_log.Error("[AddRegEntriesFromSectionCommand] SetupGetLineByIndex failed for index %d. GLE %lu",
                        static_cast<int>(index), GetLastError());
            break;
        }
        VnText root = _GetStringField(1, &line);
        VnText subkey = _GetStringField(2, &line);
        VnText name = _GetStringField(3, &line);
        VnText flags = _GetStringField(4, &line);
        VnText value = _GetStringField(5, &line);
        // Missing fields are logged and passed on as empty text, except the value name, which is
        // passed as null when absent.
        auto text = [](const VnText& field) { return field ? field.get() : ""; };
        m_log.Detail("AddReg command: Root: '%s' , sub key: '%s', value: '%s', flags: '%s', value: '%s'.",
                     text(root), text(subkey), text(name), text(flags), text(value));
        DWORD lineResult = AddRegEntryToCache(text(root), text(subkey), name ? name.get() : nullptr,
                                              text(flags), text(value), &line);
        // The failure is remembered, but the next line is still processed.
        if (lineResult != ERROR_SUCCESS) {
            m_log.Error("Failed to add the data to the registry for line: '%ld' in section: '%s'",
                        static_cast<long>(index), section);
            result = lineResult;
        }
    }
    return result;
}

DWORD CInfFileFactoryPrep::AddRegEntryToCache(const char* root, const char* subkey, const char* name,
                                              const char* flagsText, const char* value, INFCONTEXT* line)
{
    CRegistryCache* cache = CRegistryCache::Get();
    if (!cache) {
        m_log.Critical("Critical error: Registry cache pointer invalid.");
        return ERROR_INVALID_FUNCTION;
    }
    if (!cache->IsValidRoot(root))
        return ERROR_INVALID_HANDLE;
    VnAddRegFlags flags;
    VnAddRegFlagsResult parsed = VnParseAddRegFlags(flagsText, &flags);
    if (parsed == VnAddRegFlagsResult::DefaultString)
        m_log.Detail("Flag value is empty. Assuming a REG_SZ.");
    if (parsed == VnAddRegFlagsResult::AppendWithoutMultiString)
        m_log.Error(
            "The Append flag (FLG_ADDREG_APPEND) must be used with the FLG_ADDREG_TYPE_MULTI_SZ flag");
    // An append without the multi-string type and unparsable flags both end the line. An empty
    // flags text is no error and stands for REG_SZ.
    if (parsed == VnAddRegFlagsResult::AppendWithoutMultiString || parsed == VnAddRegFlagsResult::Invalid) {
        m_log.Error("Registry flags: '%s' are invalid.", flagsText);
        return ERROR_INVALID_HANDLE;
    }
    if (!*subkey) {
        m_log.Error("Subkey value is empty.");
        return ERROR_FILE_NOT_FOUND;
    }
    // Create-only lines make the key and write no value, so their value field is never parsed.
    if (flags.operation == VnAddRegOperation::CreateKeyOnly) {
        LONG created = cache->CreateKey(root, subkey);
        if (created != ERROR_SUCCESS)
            m_log.Error("Failed to Create the subkey: '%s' in the cache due to error: '%lu'.", subkey,
                        static_cast<unsigned long>(created));
        return static_cast<DWORD>(created);
    }
    // Deletes are not modelled in the cache: the line succeeds without touching it.
    if (flags.operation == VnAddRegOperation::DeleteValue) {
        m_log.Detail("Ignoring the FLG_ADDREG_DELVAL value.");
        return ERROR_SUCCESS;
    }
    std::vector<std::string> existing;
    // These three operations depend on whether the value already exists. No-clobber keeps an
    // existing value, overwrite-only writes only over one, and append reads the existing strings
    // to merge with.
    if (flags.operation == VnAddRegOperation::NoClobber ||
        flags.operation == VnAddRegOperation::OverwriteOnly || flags.operation == VnAddRegOperation::Append) {
        bool exists = false;
        if (LONG asked = cache->ValueExists(root, subkey, name, &exists); asked != ERROR_SUCCESS)
            return static_cast<DWORD>(asked);
        if (flags.operation == VnAddRegOperation::NoClobber && exists)
            return ERROR_SUCCESS;
        if (flags.operation == VnAddRegOperation::OverwriteOnly && !exists)
            return ERROR_SUCCESS;
        // When no value exists yet, append leaves existing empty and writes the new strings alone.
        if (flags.operation == VnAddRegOperation::Append && exists)
            if (DWORD read = ReadCachedMultiString(root, subkey, name, existing); read != ERROR_SUCCESS)
                return read;
    }
    std::vector<BYTE> data;
    if (!_BuildData(flags, value, line, existing, data))
        return ERROR_BAD_FORMAT;
    // Whatever the cache holds under this name is replaced by the built bytes and type.
    return static_cast<DWORD>(
        cache->SetValue(root, subkey, name, flags.type, data.data(), static_cast<DWORD>(data.size())));
}

// Collects the fields from first through the last one on the line; with 7 fields and first 5, it
// reads fields 5, 6 and 7. A field whose size query fails or returns 0 comes back as an empty
// string, which keeps positions aligned. A failure on the second read aborts the whole call.
bool CInfFileFactoryPrep::_ReadFieldsFrom(INFCONTEXT* line, DWORD first, std::vector<std::string>& fields)
{
    DWORD count = m_setupApi->GetFieldCount(line);
    if (count < first) {
        m_log.Error("Unexpected field count (%lu), expected at least %lu.", count, first);
        return false;
    }
    for (DWORD index = first; index <= count; ++index) {
        DWORD required = 0;
        std::string field;
        if (m_setupApi->GetStringField(line, index, nullptr, 0, &required) && required > 0) {
            field.assign(required, '\0');
            if (!m_setupApi->GetStringField(line, index, field.data(), required, nullptr)) {
                m_log.Error("Failed to get the field text for field index: '%lu', Line: '%lu.'", index,
                            static_cast<unsigned long>(line->Line));
                return false;
            }
            field.resize(strnlen(field.c_str(), required));
        }
        fields.push_back(field);
    }
    return true;
}

bool CInfFileFactoryPrep::_BuildData(const VnAddRegFlags& flags, const char* value, INFCONTEXT* line,
                                     const std::vector<std::string>& existing, std::vector<BYTE>& data)
{
    std::vector<std::string> fields;
    switch (flags.type) {
    // The string types store the value field as given; only the binary and multi-string types read
    // further fields.
    case kVnAddRegSz:
    case kVnAddRegExpandSz:
        data = VnStringData(value);
        return true;
    case kVnAddRegDword: {
        uint32_t number = 0;
        // An empty value is allowed and stores 0.
        if (*value && !VnParseAddRegNumber(value, &number)) {
            m_log.Error("'%s' is no REG_DWORD number.", value);
            return false;
        }
        data = VnDwordData(number);
        return true;
    }
    case kVnAddRegBinary:
        // The same hexadecimal bytes SetupAPI's own AddReg reads from the line.
        if (!_ReadFieldsFrom(line, kFirstDataField, fields))
            return false;
        if (VnBuildBinaryData(fields, &data) != VnBinaryData::Built) {
            m_log.Error("Failed to get the field text for field index: '%lu', Line: '%lu.'", kFirstDataField,
                        static_cast<unsigned long>(line->Line));
            return false;
        }
        return true;
    case kVnAddRegMultiSz:
        if (!_ReadFieldsFrom(line, kFirstDataField, fields))
            return false;
        // Merging sorts the strings and removes duplicates, so an appended list loses its order.
        // For example, fields {"b", "a"} with existing {"a", "c"} give {"a", "b", "c"}. Without
        // existing strings, the field order is kept.
        if (!existing.empty()) {
            fields.insert(fields.end(), existing.begin(), existing.end());
            std::sort(fields.begin(), fields.end());
            fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
        }
        data = VnMultiStringData(fields);
        return true;
    default:
        m_log.Error("Invalid Registry Type: '%lu'.", static_cast<unsigned long>(flags.type));
        return false;
    }
}

DWORD CInfFileFactoryPrep::ReadCachedMultiString(const char* root, const char* subkey, const char* name,
                                                 std::vector<std::string>& strings)
{
    CRegistryCache* cache = CRegistryCache::Get();
    if (!cache) {
        m_log.Critical("Critical error: Registry cache pointer invalid.");
        return ERROR_INVALID_FUNCTION;
    }
    // Used only in log lines, where a null name is shown as the unnamed value.
    const char* shown = name ? name : "";
    DWORD type = 0;
    DWORD size = 0;
    // The first query gets only the type and size. A missing value is no error: it leaves strings
    // empty, so the append then writes the new strings alone.
    LONG result = cache->QueryValue(root, subkey, name, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) {
        m_log.Detail("Value: '%s' is not found in the registry cache under: %s\\%s", shown, root, subkey);
        return ERROR_SUCCESS;
    }
    if (result != ERROR_SUCCESS) {
        m_log.Error("Failed to read Value: '%s' from the registry cache under: %s\\%s, due to error: '%lu'",
                    shown, root, subkey, static_cast<unsigned long>(result));
        return static_cast<DWORD>(result);
    }
    if (type != REG_MULTI_SZ) {
        m_log.Error("Value '%s' not a REG_MULTI_SZ in the registry cache under: %s\\%s. Type = '%lu'", shown,
                    root, subkey, type);
        return ERROR_BAD_FORMAT;
    }
    // The two extra zero bytes behind the value keep the split bounded even if the cached data
    // lacks its terminators. The split uses the size returned by the second query.
    std::vector<BYTE> data(size + 2, 0);
    DWORD room = size;
    result = cache->QueryValue(root, subkey, name, &type, data.data(), &room);
    if (result != ERROR_SUCCESS) {
        m_log.Error(
            "Failed to read Value (#2): '%s' from the registry cache under: %s\\%s, due to error: '%lu'",
            shown, root, subkey, static_cast<unsigned long>(result));
        return static_cast<DWORD>(result);
    }
    strings = SplitMultiString(data.data(), room);
    return ERROR_SUCCESS;
}
