#include "platform/IniReader.h"

#include "platform/Scramble.h"
#include "platform/TextConvert.h"

#include <cwchar>

namespace Basalt {

namespace {

// A stored value is opened only when it starts with this marker and is exactly kScrambledChars
// long.
const wchar_t kScrambledPrefix[] = L"_564E5247";
constexpr size_t kPrefixChars = 9;
// The marker plus VnScramble::kIniTextSize characters of sealed text.
constexpr size_t kScrambledChars = kPrefixChars + VnScramble::kIniTextSize;
// Profile buffers grow up to this many characters before a file is taken as unreadable.
constexpr DWORD kMaxProfileChars = 16 * 1024 * 1024;

bool SameName(const std::wstring& a, const wchar_t* b)
{
    // Without regard to case, as the profile functions treat section and key names.
    return _wcsicmp(a.c_str(), b) == 0;
}

// Reads a double-zero-terminated list from a profile function that returns size - 2 when cut short.
template <class Read> bool ReadProfileList(Read read, std::vector<std::wstring>* items)
{
    // The buffer doubles from 4096 up to 16 * 1024 * 1024 characters, thirteen sizes, and the read
    // fails when even the last one is cut short.
    for (DWORD chars = 4096; chars <= kMaxProfileChars; chars *= 2) {
        std::vector<wchar_t> buffer(chars, L'\0');
        DWORD got = read(buffer.data(), chars);
        // A cut-short list is reported as chars - 2: with 4096 chars, a result of 4094 gives 4096
        // >= 4096, so a larger buffer is tried.
        if (got + 2 >= chars)
            continue;
        items->clear();
        // Walks the strings separated by NUL up to the empty one; the zero-filled buffer always
        // ends the list.
        for (const wchar_t* item = buffer.data(); *item; item += wcslen(item) + 1)
            items->emplace_back(item);
        return true;
    }
    return false;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// Writes each byte as two uppercase hex digits and then one more byte, the 8-bit sum of them all:
// bytes 01 FF give "01FF00", since 0x100 wraps to 0.
std::wstring EncodeStruct(const BYTE* bytes, UINT size)
{
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring text;
    BYTE sum = 0;
    for (UINT i = 0; i <= size; ++i) {
        BYTE b = i < size ? bytes[i] : sum;
        sum = static_cast<BYTE>(sum + b);
        text += kHex[b >> 4];
        text += kHex[b & 0xF];
    }
    return text;
}

} // namespace

const size_t CObfuscatedIniReader::kMaxValueBytes = VnScramble::kIniMaxPayload;

CBaseIniReader::~CBaseIniReader() = default;

// A full path is resolved because the profile functions look for a bare name somewhere other than
// the current folder.
DWORD CBaseIniReader::Load(const wchar_t* path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0)
        return GetLastError();
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(path, needed, full.data(), nullptr);
    // A result at or above needed means the path grew between the two calls.
    if (written == 0 || written >= needed)
        return ERROR_BAD_PATHNAME;
    full.resize(written);
    // The path is kept and the sections cleared before reading, so a failure partway leaves only
    // some sections loaded.
    m_path = full;
    m_sections.clear();
    std::vector<std::wstring> names;
    auto readNames = [&](wchar_t* buffer, DWORD chars) {
        return GetPrivateProfileSectionNamesW(buffer, chars, m_path.c_str());
    };
    if (!ReadProfileList(readNames, &names))
        return ERROR_INVALID_DATA;
    for (const std::wstring& name : names) {
        DWORD result = LoadSection(name);
        if (result != ERROR_SUCCESS)
            return result;
    }
    return ERROR_SUCCESS;
}

DWORD CBaseIniReader::LoadSection(const std::wstring& name)
{
    std::vector<std::wstring> lines;
    auto readLines = [&](wchar_t* buffer, DWORD chars) {
        return GetPrivateProfileSectionW(name.c_str(), buffer, chars, m_path.c_str());
    };
    if (!ReadProfileList(readLines, &lines))
        return ERROR_INVALID_DATA;
    Section section{name, {}};
    for (const std::wstring& line : lines) {
        // The line splits at its first '=': "a=b=c" gives key "a" with value "b=c", and a line
        // with no '=' gives a key with an empty value.
        size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            section.entries.emplace_back(line, L"");
        else
            section.entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    m_sections.push_back(std::move(section));
    return ERROR_SUCCESS;
}

std::vector<std::wstring> CBaseIniReader::SectionNames() const
{
    std::vector<std::wstring> names;
    for (const Section& section : m_sections)
        names.push_back(section.name);
    return names;
}

std::vector<std::wstring> CBaseIniReader::KeyNames(const wchar_t* section) const
{
    std::vector<std::wstring> keys;
    // A null section gives an empty list.
    if (const Section* found = section ? FindSection(section) : nullptr) {
        for (const auto& entry : found->entries)
            keys.push_back(entry.first);
    }
    return keys;
}

CBaseIniReader::Section* CBaseIniReader::FindSection(const wchar_t* name)
{
    for (Section& section : m_sections) {
        if (SameName(section.name, name))
            return &section;
    }
    return nullptr;
}

const CBaseIniReader::Section* CBaseIniReader::FindSection(const wchar_t* name) const
{
    // The lookup changes nothing, so the const version reuses the other.
    return const_cast<CBaseIniReader*>(this)->FindSection(name);
}

DWORD CBaseIniReader::GetString(const wchar_t* section, const wchar_t* key, std::wstring* value) const
{
    return GetStoredString(section, key, value);
}

DWORD CBaseIniReader::SetString(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    return SetStoredString(section, key, value);
}

DWORD CBaseIniReader::GetStoredString(const wchar_t* section, const wchar_t* key, std::wstring* value) const
{
    if (!section || !key || !value)
        return ERROR_INVALID_PARAMETER;
    // With duplicate names, the first section and the first key found win.
    if (const Section* found = FindSection(section)) {
        for (const auto& entry : found->entries) {
            if (SameName(entry.first, key)) {
                *value = entry.second;
                return ERROR_SUCCESS;
            }
        }
    }
    // A missing section and a missing key both give ERROR_FILE_NOT_FOUND.
    return ERROR_FILE_NOT_FOUND;
}

DWORD CBaseIniReader::SetStoredString(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    if (m_path.empty() || !section || !key || !value)
        return ERROR_INVALID_PARAMETER;
    if (!WritePrivateProfileStringW(section, key, value, m_path.c_str()))
        return GetLastError();
    Remember(section, key, value);
    return ERROR_SUCCESS;
}

void CBaseIniReader::Remember(const wchar_t* section, const wchar_t* key, const std::wstring& value)
{
    // A section or key that is absent is appended, so loaded order is kept.
    Section* found = FindSection(section);
    if (!found) {
        m_sections.push_back(Section{section, {}});
        found = &m_sections.back();
    }
    for (auto& entry : found->entries) {
        if (SameName(entry.first, key)) {
            entry.second = value;
            return;
        }
    }
    found->entries.emplace_back(key, value);
}

DWORD CBaseIniReader::GetStruct(const wchar_t* section, const wchar_t* key, void* data, UINT size) const
{
    if (!data)
        return ERROR_INVALID_PARAMETER;
    std::wstring text;
    DWORD result = GetStoredString(section, key, &text);
    if (result != ERROR_SUCCESS)
        return result;
    // The text must hold two hex digits per byte plus two for the sum: a size of 4 needs 10
    // characters.
    if (text.size() != (static_cast<size_t>(size) + 1) * 2)
        return ERROR_INVALID_DATA;
    std::vector<BYTE> bytes(size + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return ERROR_INVALID_DATA;
        // The shift binds tighter than the or, so the high digit fills the upper four bits.
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    BYTE sum = 0;
    for (UINT i = 0; i < size; ++i)
        sum = static_cast<BYTE>(sum + bytes[i]);
    // The last byte must equal the 8-bit sum of the others; on any failure data is left untouched.
    if (sum != bytes[size])
        return ERROR_INVALID_DATA;
    memcpy(data, bytes.data(), size);
    return ERROR_SUCCESS;
}

DWORD CBaseIniReader::SetStruct(const wchar_t* section, const wchar_t* key, const void* data, UINT size)
{
    if (m_path.empty() || !section || !key || !data)
        return ERROR_INVALID_PARAMETER;
    // The profile function takes a non-const pointer, though it only reads the data.
    if (!WritePrivateProfileStructW(section, key, const_cast<void*>(data), size, m_path.c_str()))
        return GetLastError();
    // The cached text is built by EncodeStruct, so GetStruct decodes it with no reload.
    Remember(section, key, EncodeStruct(static_cast<const BYTE*>(data), size));
    return ERROR_SUCCESS;
}

DWORD CBaseIniReader::DeleteKey(const wchar_t* section, const wchar_t* key)
{
    if (m_path.empty() || !section || !key)
        return ERROR_INVALID_PARAMETER;
    // A null value deletes the key from the file.
    if (!WritePrivateProfileStringW(section, key, nullptr, m_path.c_str()))
        return GetLastError();
    if (Section* found = FindSection(section)) {
        std::erase_if(found->entries, [key](const auto& entry) { return SameName(entry.first, key); });
    }
    return ERROR_SUCCESS;
}

DWORD CBaseIniReader::DeleteSection(const wchar_t* section)
{
    if (m_path.empty() || !section)
        return ERROR_INVALID_PARAMETER;
    // A null key deletes the whole section from the file.
    if (!WritePrivateProfileStringW(section, nullptr, nullptr, m_path.c_str()))
        return GetLastError();
    // Every cached section with that name goes, duplicates included.
    std::erase_if(m_sections, [section](const Section& s) { return SameName(s.name, section); });
    return ERROR_SUCCESS;
}

DWORD CObfuscatedIniReader::GetString(const wchar_t* section, const wchar_t* key, std::wstring* value) const
{
    std::wstring stored;
    DWORD result = GetStoredString(section, key, &stored);
    if (result != ERROR_SUCCESS)
        return result;
    // A value without the marker and the exact length is returned as written, so plain values stay
    // readable.
    if (stored.size() != kScrambledChars || stored.compare(0, kPrefixChars, kScrambledPrefix) != 0) {
        *value = stored;
        return ERROR_SUCCESS;
    }
    std::string text;
    for (size_t i = kPrefixChars; i < stored.size(); ++i) {
        // Sealed text must be ASCII: a wider character is refused rather than cut down to a char.
        if (stored[i] > 0x7F)
            return ERROR_INVALID_DATA;
        text += static_cast<char>(stored[i]);
    }
    std::vector<uint8_t> plain;
    if (!VnScramble::OpenIniText(text, &plain))
        return ERROR_INVALID_DATA;
    std::string_view bytes(reinterpret_cast<const char*>(plain.data()), plain.size());
    // The opened bytes must be valid UTF-8; otherwise value is set empty and ERROR_INVALID_DATA
    // returned.
    std::optional<std::wstring> wide = VnTryToWide(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
    *value = wide.value_or(std::wstring());
    return wide ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

DWORD CObfuscatedIniReader::SetString(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    if (!value)
        return ERROR_INVALID_PARAMETER;
    // A value that cannot be converted to UTF-8 is refused before anything is written.
    std::optional<std::string> utf8 = VnTryFromWide(value, CP_UTF8, WC_ERR_INVALID_CHARS);
    if (!utf8)
        return ERROR_NO_UNICODE_TRANSLATION;
    std::string text;
    // Any failure of SealIniText is reported as ERROR_INSUFFICIENT_BUFFER.
    if (!VnScramble::SealIniText(std::span(reinterpret_cast<const uint8_t*>(utf8->data()), utf8->size()),
                                 &text))
        return ERROR_INSUFFICIENT_BUFFER;
    std::wstring stored(kScrambledPrefix);
    stored.append(text.begin(), text.end());
    // Written through SetStoredString, so the file and the cache both hold the sealed form.
    return SetStoredString(section, key, stored.c_str());
}

} // namespace Basalt
