#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace Basalt {

// An INI file's sections held in memory; changes are written through the profile functions so
// the file and the memory agree. Section and key names match without regard to case.
class CBaseIniReader
{
public:
    CBaseIniReader() = default;
    virtual ~CBaseIniReader();

    // Reads every section of the file; a missing file is an empty one. A relative path is taken
    // from the current folder (the profile functions alone would look in the Windows folder).
    DWORD Load(const wchar_t* path);
    const std::wstring& Path() const { return m_path; }

    std::vector<std::wstring> SectionNames() const;
    std::vector<std::wstring> KeyNames(const wchar_t* section) const;

    // ERROR_FILE_NOT_FOUND when the section or key is missing.
    virtual DWORD GetString(const wchar_t* section, const wchar_t* key, std::wstring* value) const;
    virtual DWORD SetString(const wchar_t* section, const wchar_t* key, const wchar_t* value);
    // The form WritePrivateProfileStructW writes: hex bytes and a checksum byte. ERROR_INVALID_DATA
    // for text of another size or a wrong checksum.
    DWORD GetStruct(const wchar_t* section, const wchar_t* key, void* data, UINT size) const;
    DWORD SetStruct(const wchar_t* section, const wchar_t* key, const void* data, UINT size);
    DWORD DeleteKey(const wchar_t* section, const wchar_t* key);
    DWORD DeleteSection(const wchar_t* section);

protected:
    DWORD GetStoredString(const wchar_t* section, const wchar_t* key, std::wstring* value) const;
    DWORD SetStoredString(const wchar_t* section, const wchar_t* key, const wchar_t* value);

private:
    struct Section
    {
        std::wstring name;
        std::vector<std::pair<std::wstring, std::wstring>> entries;
    };
    Section* FindSection(const wchar_t* name);
    const Section* FindSection(const wchar_t* name) const;
    void Remember(const wchar_t* section, const wchar_t* key, const std::wstring& value);
    DWORD LoadSection(const std::wstring& name);

    std::wstring m_path;
    std::vector<Section> m_sections;
};

// Values written in the scrambled form "_564E5247" plus 65 characters (74 in all); reading also
// accepts plain values. A scrambled value holds at most kMaxValueBytes bytes of UTF-8 text;
// longer values are refused with ERROR_INSUFFICIENT_BUFFER and nothing is written.
class CObfuscatedIniReader : public CBaseIniReader
{
public:
    static const size_t kMaxValueBytes;

    DWORD GetString(const wchar_t* section, const wchar_t* key, std::wstring* value) const override;
    DWORD SetString(const wchar_t* section, const wchar_t* key, const wchar_t* value) override;
};

} // namespace Basalt
