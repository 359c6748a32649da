/*
 * Keeps a package's string and file resources in vectors in load order. Multimaps from a
 * case-folded hash to vector index let Find check only the entries whose hashes match, then
 * compare names ignoring case. Add rejects a name already present, ignoring case. File resources
 * point into the body buffer held in m_storage, so Swap, MoveFrom and Clear always move or drop
 * the resources and the buffer together.
 */
#include "factory/pamsdk/PAMFile.h"

#include <utility>

namespace Brenx::Internal::v2 {
namespace {

// Case folding of the scripts whose letters pair one to one: Latin, Greek, Cyrillic. The same
// folding on every platform keeps lookups and duplicate checks identical in the engine and in vnpam.
char16_t Lower(char16_t c)
{
    // 'A' (0x41) becomes 0x61, and 0x410 becomes 0x430.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 0x20);
    // For example, 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    // In these ranges the capital is the even code and its small letter follows it: 0x100 becomes
    // 0x101.
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && (c & 1) == 0)
        return static_cast<char16_t>(c + 1);
    // Here the capital is odd: 0x139 becomes 0x13A.
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1) == 1)
        return static_cast<char16_t>(c + 1);
    return c;
}

} // namespace

uint32_t HashPAMName(std::u16string_view name)
{
    // This is FNV-1: multiply, then xor. Each whole 16-bit folded unit is xored in, not byte by
    // byte. An empty name hashes to the starting value.
    uint32_t hash = 0x811C9DC5;
    for (char16_t c : name) {
        hash *= 0x01000193;
        hash ^= Lower(c);
    }
    return hash;
}

bool PAMNamesEqual(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

template <class Entry>
const Entry* PAMFile::Find(const std::vector<Entry>& entries, const std::multimap<uint32_t, size_t>& index,
                           std::u16string_view name)
{
    // Equal hashes do not mean equal names, so every entry in the range is compared in full.
    auto [first, last] = index.equal_range(HashPAMName(name));
    for (auto it = first; it != last; ++it)
        if (PAMNamesEqual(entries[it->second].name, name))
            return &entries[it->second];
    return nullptr;
}

bool PAMFile::FindString(std::u16string_view name, std::u16string_view& value) const
{
    const PAMStringResource* entry = Find(m_strings, m_stringIndex, name);
    if (!entry)
        return false;
    value = entry->value;
    return true;
}

bool PAMFile::FindFile(std::u16string_view name, const uint8_t*& data, uint32_t& length) const
{
    const PAMFileResource* entry = Find(m_files, m_fileIndex, name);
    if (!entry)
        return false;
    data = entry->data;
    length = entry->length;
    return true;
}

void PAMFile::MoveFrom(PAMFile& other)
{
    // Without this guard, Clear would empty the source before the swap.
    if (&other == this)
        return;
    // After the swap, other holds the cleared state.
    Clear();
    Swap(other);
}

void PAMFile::Swap(PAMFile& other)
{
    std::swap(m_strings, other.m_strings);
    std::swap(m_files, other.m_files);
    std::swap(m_stringIndex, other.m_stringIndex);
    std::swap(m_fileIndex, other.m_fileIndex);
    // Storage is swapped along with the resource vectors, so each object's file data still points
    // into storage it owns.
    std::swap(m_storage, other.m_storage);
    std::swap(m_body, other.m_body);
    std::swap(m_bodyLength, other.m_bodyLength);
    std::swap(m_version, other.m_version);
}

void PAMFile::Clear()
{
    m_strings.clear();
    m_files.clear();
    m_stringIndex.clear();
    m_fileIndex.clear();
    m_storage.reset();
    m_body = nullptr;
    m_bodyLength = 0;
    m_version = 0;
}

// body may start inside storage rather than at its first byte, and length counts bytes from body.
void PAMFile::AdoptBody(std::unique_ptr<uint8_t[]> storage, uint8_t* body, size_t length, uint16_t version)
{
    m_storage = std::move(storage);
    m_body = body;
    m_bodyLength = length;
    m_version = version;
}

bool PAMFile::AddString(std::u16string name, std::u16string value)
{
    if (Find(m_strings, m_stringIndex, name))
        return false;
    // The index gets the position the entry is about to take, size() before push_back.
    m_stringIndex.emplace(HashPAMName(name), m_strings.size());
    m_strings.push_back({std::move(name), std::move(value)});
    return true;
}

bool PAMFile::AddFile(std::u16string name, const uint8_t* data, uint32_t length)
{
    if (Find(m_files, m_fileIndex, name))
        return false;
    m_fileIndex.emplace(HashPAMName(name), m_files.size());
    // The data is not copied, so it must lie in the adopted body.
    m_files.push_back({std::move(name), data, length});
    return true;
}

} // namespace Brenx::Internal::v2
