#include "inf/InfFile.h"
#include "inf/RegistryRoot.h"
#include "inf/ops/RegValueData.h"
#include "inf/ops/RegistryCommand.h"
#include "platform/Handles.h"
#include "platform/RegValue.h"

#include <string>
#include <vector>

namespace {

// One "regobfuscate" line: root, subkey, value name, flags, then the value's fields up to the first
// empty one.
struct ObfuscateLine
{
    VnText rootName;
    VnText subkey;
    VnText name;
    HKEY root = nullptr;
    DWORD flags = 0;
    DWORD type = REG_SZ;
    DWORD options = VNREG_OBFUSCATED;
    // DWORD, string and appended values use only the first field; binary values and plain
    // multi-strings use them all.
    std::vector<std::string> values;

    const char* Root() const { return rootName.get(); }
    // These accessors give "" for a missing field so it can go into log text. Calls that take the
    // value name pass name.get(), which keeps null apart from empty.
    const char* Subkey() const { return subkey ? subkey.get() : ""; }
    const char* Name() const { return name ? name.get() : ""; }
};

// 0x1000 picks the 64-bit view over 0x4000; the view holds for every step of the line.
DWORD OptionsOf(DWORD flags)
{
    if (flags & FLG_ADDREG_64BITKEY)
        return VNREG_OBFUSCATED | VNREG_64BIT_VIEW;
    if (flags & FLG_ADDREG_32BITKEY)
        return VNREG_OBFUSCATED | VNREG_32BIT_VIEW;
    return VNREG_OBFUSCATED;
}

DWORD ParseRoot(const CLogger& log, ObfuscateLine& line)
{
    if (!line.rootName) {
        log.Error("..Missing reg-root - INF RegObfuscate command specified incorrectly");
        return ERROR_INVALID_PARAMETER;
    }
    line.root = VnRegistryRootOf(line.Root());
    if (!line.root) {
        log.Error("..Specified reg-root \"%s\" is invalid - INF RegObfuscate command specified incorrectly",
                  line.Root());
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

DWORD ParseFlags(const CLogger& log, const char* text, ObfuscateLine& line)
{
    // A missing flags field counts as 0, which gives REG_SZ in the default view. Text that is not
    // a C-style unsigned number fails the line.
    std::optional<uint32_t> flags = text ? VnParseCNumber(text) : std::optional<uint32_t>(0);
    if (!flags) {
        log.Error("..Flags are invalid - INF RegObfuscate command specified incorrectly");
        return ERROR_INVALID_PARAMETER;
    }
    line.flags = *flags;
    line.options = OptionsOf(line.flags);
    log.Detail("..Flags \"%s\" read as 0x%X", text ? text : "", static_cast<unsigned>(line.flags));
    uint32_t type = REG_SZ;
    // For example, flags 0x10001 set kTypeMultiSz and kBinValueType, which VnChooseValueType maps
    // to kVnRegDword.
    switch (VnChooseValueType(line.flags, &type)) {
    case VnValueTypeChoice::Chosen:
        line.type = type;
        return ERROR_SUCCESS;
    case VnValueTypeChoice::InvalidType:
        log.Error("..Registry value type is invalid - INF RegObfuscate command specified incorrectly");
        break;
    case VnValueTypeChoice::UnsupportedType:
        log.Error("..Registry value type not supported - INF RegObfuscate command specified incorrectly");
        break;
    }
    return ERROR_INVALID_PARAMETER;
}

// The deletion works in the view the flags ask for; whatever it gives, the line succeeds.
DWORD DeleteValue(const CLogger& log, const ObfuscateLine& line)
{
    // Only deletion requires the subkey; the other actions go on with Subkey()'s empty text.
    if (!line.subkey) {
        log.Error("..Missing subkey - INF RegObfuscate command specified incorrectly");
        return ERROR_INVALID_PARAMETER;
    }
    log.Detail("..Deleting %s value from %s\\%s key from registry", line.Name(), line.Root(), line.Subkey());
    // A failed deletion, such as for a value that is not there, only warns.
    LONG result = VnRegDeleteValue(line.root, line.Subkey(), line.name.get(), line.options);
    if (result != ERROR_SUCCESS)
        log.Warning("..No value deleted (VnRegDeleteValue returned %d)", static_cast<int>(result));
    return ERROR_SUCCESS;
}

DWORD CreateKeyOnly(const CLogger& log, const ObfuscateLine& line)
{
    log.Detail("..Creating key %s\\%s", line.Root(), line.Subkey());
    CHKey key;
    LONG result = RegCreateKeyExA(line.root, line.Subkey(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS | VnRegViewOf(line.options), nullptr, key.Put(), nullptr);
    if (result != ERROR_SUCCESS)
        log.Error("..RegCreateKeyEx() failed to create key %s\\%s. Error: %d", line.Root(), line.Subkey(),
                  static_cast<int>(result));
    return static_cast<DWORD>(result);
}

DWORD ReadExistingMultiString(const CLogger& log, const ObfuscateLine& line, VnValueBytes* existing)
{
    // APPEND is allowed only on REG_MULTI_SZ lines, and this is checked before anything is read.
    if (line.type != REG_MULTI_SZ) {
        log.Error("..Flag is invalid when type is not REG_MULTI_SZ - INF RegObfuscate command specified "
                  "incorrectly");
        return ERROR_INVALID_PARAMETER;
    }
    log.Detail("..Reading existing value from registry");
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This first read passes no buffer, so it only learns the stored size.
    LONG result =
        VnRegReadValue(line.root, line.Subkey(), line.name.get(), &type, nullptr, &size, line.options);
    if (result != ERROR_SUCCESS) {
        log.Error("..VnRegReadValue for %s\\%s (value: %s) returned %d", line.Root(), line.Subkey(),
                  line.Name(), static_cast<int>(result));
        return static_cast<DWORD>(result);
    }
    // room goes in as the buffer's size and comes back as the number of bytes read; the buffer is
    // cut to that count below.
    VnValueBytes bytes(size + 2, 0);
    DWORD room = static_cast<DWORD>(bytes.size());
    result =
        VnRegReadValue(line.root, line.Subkey(), line.name.get(), &type, bytes.data(), &room, line.options);
    if (result != ERROR_SUCCESS) {
        log.Error("..VnRegReadValue returned %d (key: %s\\%s, value: %s)", static_cast<int>(result),
                  line.Root(), line.Subkey(), line.Name());
        return static_cast<DWORD>(result);
    }
    // The stored type is checked too, so a value of another type fails the line even though the
    // INF asks for REG_MULTI_SZ.
    if (type != REG_MULTI_SZ) {
        log.Error("..Flag is invalid - INF RegObfuscate command specified incorrectly");
        return ERROR_INVALID_PARAMETER;
    }
    bytes.resize(room);
    *existing = std::move(bytes);
    return ERROR_SUCCESS;
}

// True when NOCLOBBER or OVERWRITEONLY leave the value as it is. The value is looked for in the view
// the write would go to.
bool LeftAsItIs(const CLogger& log, const ObfuscateLine& line)
{
    // Without a value name, or with neither flag set, nothing is left alone.
    if (!line.name || !(line.flags & (FLG_ADDREG_NOCLOBBER | FLG_ADDREG_OVERWRITEONLY)))
        return false;
    LONG exists = VnRegReadValue(line.root, line.Subkey(), line.Name(), nullptr, nullptr, nullptr,
                                 line.options & ~VNREG_OBFUSCATED);
    if ((line.flags & FLG_ADDREG_NOCLOBBER) && exists == ERROR_SUCCESS) {
        log.Detail(
            "..Not writing to registry. %s\\%s key already has a %s value and FLG_ADDREG_NOCLOBBER is set",
            line.Root(), line.Subkey(), line.Name());
        return true;
    }
    // Any other read error, such as access denied, lets the write go ahead under OVERWRITEONLY.
    if ((line.flags & FLG_ADDREG_OVERWRITEONLY) && exists == ERROR_FILE_NOT_FOUND) {
        log.Detail("..Not writing to registry. Value %s under %s\\%s key does not exist and "
                   "FLG_ADDREG_OVERWRITEONLY is set",
                   line.Name(), line.Root(), line.Subkey());
        return true;
    }
    return false;
}

DWORD BuildBinary(const CLogger& log, const ObfuscateLine& line, VnValueBytes* data)
{
    // Each field is one byte written as one or two hex digits: "a" and "ff" give 0x0A and 0xFF. A
    // longer or non-hex field fails the whole value.
    switch (VnBuildBinaryData(line.values, data)) {
    case VnBinaryData::Built:
        return ERROR_SUCCESS;
    case VnBinaryData::Insufficient:
        log.Error("..Data is invalid (insufficient data) in INF RegObfuscate command");
        break;
    case VnBinaryData::BadConversion:
        log.Error("..Data is invalid (bad conversion) in INF RegObfuscate command");
        break;
    }
    return ERROR_INVALID_DATA;
}

DWORD BuildDword(const CLogger& log, const ObfuscateLine& line, VnValueBytes* data)
{
    // WriteValue has already ensured values is not empty. The text may be decimal, 0x hex, or
    // octal with a leading 0, so "010" reads as 8.
    std::optional<uint32_t> value = VnParseCNumber(line.values.front());
    if (!value) {
        log.Error("..Value is invalid DWORD in INF RegObfuscate command");
        return ERROR_INVALID_PARAMETER;
    }
    log.Detail("..DWORD value \"%s\" read as %u", line.values.front().c_str(), static_cast<unsigned>(*value));
    *data = VnDwordData(*value);
    return ERROR_SUCCESS;
}

DWORD BuildMultiString(const CLogger& log, const ObfuscateLine& line, const VnValueBytes* existing,
                       VnValueBytes* data)
{
    // Without APPEND, every field becomes one string of the list. With APPEND, only the first
    // field is added to the value read earlier.
    if (!(line.flags & FLG_ADDREG_APPEND)) {
        *data = VnMultiStringData(line.values);
        return ERROR_SUCCESS;
    }
    std::optional<VnValueBytes> appended = VnAppendMultiString(*existing, line.values.front());
    if (!appended) {
        log.Error("..Internal error in INF RegObfuscate command - unable to append to existing REG_MULTI_SZ "
                  "value");
        return ERROR_INVALID_DATA;
    }
    *data = std::move(*appended);
    return ERROR_SUCCESS;
}

DWORD BuildData(const CLogger& log, const ObfuscateLine& line, const VnValueBytes& existing,
                VnValueBytes* data)
{
    // REG_NONE is built the same way as binary data. The string types take the first field as one
    // zero-ended string.
    switch (line.type) {
    case REG_BINARY:
    case REG_NONE:
        return BuildBinary(log, line, data);
    case REG_DWORD:
        return BuildDword(log, line, data);
    case REG_MULTI_SZ:
        return BuildMultiString(log, line, &existing, data);
    default:
        *data = VnStringData(line.values.front());
        return ERROR_SUCCESS;
    }
}

DWORD WriteValue(const CLogger& log, const ObfuscateLine& line)
{
    VnValueBytes existing;
    DWORD result = ERROR_SUCCESS;
    // The existing list is read before the NOCLOBBER and OVERWRITEONLY check. So an APPEND line on
    // a missing or wrongly typed value fails even when those flags would have skipped it.
    if ((line.flags & FLG_ADDREG_APPEND) &&
        (result = ReadExistingMultiString(log, line, &existing)) != ERROR_SUCCESS)
        return result;
    if (LeftAsItIs(log, line))
        return ERROR_SUCCESS;
    // The missing-value check comes after the skip check, so a NOCLOBBER line on an existing value
    // succeeds without any value field.
    if (line.values.empty()) {
        log.Error("..Value is missing - INF RegObfuscate command specified incorrectly");
        return ERROR_INVALID_PARAMETER;
    }
    VnValueBytes data;
    if ((result = BuildData(log, line, existing, &data)) != ERROR_SUCCESS)
        return result;
    log.Detail("..Writing to registry");
    return static_cast<DWORD>(VnRegWriteValue(line.root, line.Subkey(), line.name.get(), line.type,
                                              data.data(), static_cast<DWORD>(data.size()), line.options));
}

DWORD ApplyLine(const CLogger& log, const ObfuscateLine& line)
{
    // DELVAL takes precedence over KEYONLY, and both take precedence over a write.
    if (line.flags & FLG_ADDREG_DELVAL)
        return DeleteValue(log, line);
    if (line.flags & (FLG_ADDREG_KEYONLY | FLG_ADDREG_KEYONLY_COMMON))
        return CreateKeyOnly(log, line);
    return WriteValue(log, line);
}

} // namespace

DWORD CInfFile::_ProcessRegObfuscate(const char* section, DWORD installType)
{
    static const VnRegistryCommand command = {
        "_ProcessRegObfuscate", "..Trying to add and obfuscate the registry entries listed under [%s]",
        VN_UNINSTALL,
        "..Trying to add and obfuscate registry entries during an uninstallation. Proceeding anyway...",
        &CInfFile::_DoRegObfuscate};
    return _WalkRegistrySection(command, section, installType);
}

DWORD CInfFile::_DoRegObfuscate(const char*, const char*, ULONG_PTR, INFCONTEXT* line)
{
    m_log.Detail("In CInfFile::_DoRegObfuscate()");
    if (!line) {
        m_log.Error("..Parameters to CInfFile::_DoRegObfuscate() are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    ObfuscateLine entry;
    entry.rootName = _GetStringField(1, line);
    entry.subkey = _GetStringField(2, line);
    entry.name = _GetStringField(3, line);
    VnText flags = _GetStringField(4, line);
    // The index runs up to and including the field count, since field 0 is the key. The first
    // missing field ends the list, so fields after a gap are never read.
    for (DWORD index = 5, count = m_setupApi->GetFieldCount(line); index <= count; ++index) {
        VnText value = _GetStringField(index, line);
        if (!value)
            break;
        entry.values.emplace_back(value.get());
    }
    // Each step runs only if the one before it succeeded, and the first error is returned.
    DWORD result = ParseRoot(m_log, entry);
    if (result == ERROR_SUCCESS)
        result = ParseFlags(m_log, flags.get(), entry);
    if (result == ERROR_SUCCESS)
        result = ApplyLine(m_log, entry);
    m_log.Detail("CInfFile::_DoRegObfuscate() returns %d", static_cast<int>(result));
    return result;
}
