#pragma once
// A loaded PAM package: its string and file resources, looked up by name ignoring case, and the body
// buffer the file resources point into. Free of <windows.h>.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Brenx::Internal::v2 {

// 32-bit FNV-1 over the name's UTF-16 code units, each lowered first.
uint32_t HashPAMName(std::u16string_view name);
// Same length and equal ignoring case.
bool PAMNamesEqual(std::u16string_view a, std::u16string_view b);

struct PAMStringResource
{
    std::u16string name;
    std::u16string value;
};

struct PAMFileResource
{
    std::u16string name;
    const uint8_t* data;
    uint32_t length;
};

class PAMFile
{
public:
    PAMFile() = default;
    PAMFile(const PAMFile&) = delete;
    PAMFile& operator=(const PAMFile&) = delete;
    virtual ~PAMFile() = default;

    // False when absent, and when the package holds no strings (or files).
    virtual bool FindString(std::u16string_view name, std::u16string_view& value) const;
    virtual bool FindFile(std::u16string_view name, const uint8_t*& data, uint32_t& length) const;
    virtual size_t StringCount() const { return m_strings.size(); }
    virtual size_t FileCount() const { return m_files.size(); }
    // In load order.
    virtual std::span<const PAMStringResource> Strings() const { return m_strings; }
    virtual std::span<const PAMFileResource> Files() const { return m_files; }
    virtual const uint8_t* Body() const { return m_body; }
    virtual size_t BodyLength() const { return m_bodyLength; }
    virtual uint16_t Version() const { return m_version; }
    // The source is left empty.
    virtual void MoveFrom(PAMFile& other);
    virtual void Swap(PAMFile& other);
    virtual void Clear();

    // Loading: the body buffer (storage owns the bytes body points to) and the resources in it. Adding a
    // name the table already holds, ignoring case, fails.
    void AdoptBody(std::unique_ptr<uint8_t[]> storage, uint8_t* body, size_t length, uint16_t version);
    uint8_t* MutableBody() { return m_body; }
    bool AddString(std::u16string name, std::u16string value);
    bool AddFile(std::u16string name, const uint8_t* data, uint32_t length);

private:
    template <class Entry>
    static const Entry* Find(const std::vector<Entry>& entries, const std::multimap<uint32_t, size_t>& index,
                             std::u16string_view name);

    std::vector<PAMStringResource> m_strings;
    std::vector<PAMFileResource> m_files;
    std::multimap<uint32_t, size_t> m_stringIndex;
    std::multimap<uint32_t, size_t> m_fileIndex;
    std::unique_ptr<uint8_t[]> m_storage;
    uint8_t* m_body = nullptr;
    size_t m_bodyLength = 0;
    uint16_t m_version = 0;
};

} // namespace Brenx::Internal::v2

namespace Brenx {
using PAMFile = Internal::v2::PAMFile;
using PAMFileResource = Internal::v2::PAMFileResource;
using PAMStringResource = Internal::v2::PAMStringResource;
} // namespace Brenx
