#pragma once
// A script as SetupAPI holds it once opened: its sections in the order they first appear, lines of
// repeated sections merged into the first, every field's text as written (quotes and continuations
// resolved, strings not yet substituted). Substitution happens when a field is read, as
// SetupGetStringFieldA does it. Windows-free: the engine and vnlint read scripts through the same code.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct VnScriptLine
{
    // The file line the logical line starts on, counting from 1.
    unsigned number = 0;
    // The key, when the line has '=' or is one field without it (then the field is the key too).
    std::optional<std::u16string> key;
    // The line has no '=': its key, if any, is its one field.
    bool keyless = false;
    // Fields 1 to n.
    std::vector<std::u16string> fields;
    // File lines that ended in '\' and so continued this line on the next.
    std::vector<unsigned> continued;
};

struct VnScriptSection
{
    // As first written, blanks included.
    std::u16string name;
    // The lines of its headers, the first one first.
    std::vector<unsigned> headers;
    std::vector<VnScriptLine> lines;
};

// SetupAPI's answers for a file it refuses (SetupOpenInfFile's last error).
constexpr std::uint32_t kVnInfExpectedSectionName = 0xE0000000;
constexpr std::uint32_t kVnInfBadSectionNameLine = 0xE0000001;
constexpr std::uint32_t kVnInfSectionNameTooLong = 0xE0000002;
constexpr std::uint32_t kVnInfWrongStyle = 0xE0000100;

// The longest text a field gives once substituted (MAX_INF_STRING_LENGTH).
constexpr size_t kVnInfStringChars = 4096;

// Directory IDs and the folders they stand for on a machine.
using VnDirectoryIds = std::map<std::int64_t, std::u16string>;

class CVnScript
{
public:
    const std::vector<VnScriptSection>& Sections() const { return m_sections; }
    // Without regard to case; null when the script has no such section.
    const VnScriptSection* Find(std::u16string_view name) const;
    const VnScriptSection* Find(std::string_view asciiName) const;

    // A field as SetupGetStringFieldA gives it: code page 1252, [Strings], "%%" and the directory IDs
    // given substituted. Index 0 is the key; none for a field the line does not have (field 0 of a keyless
    // line of several fields).
    std::optional<std::string> Field(const VnScriptLine& line, size_t index,
                                     const VnDirectoryIds* ids = nullptr) const;
    // The same in UTF-16, before the conversion to the engine's code page.
    std::optional<std::u16string> WideField(const VnScriptLine& line, size_t index,
                                            const VnDirectoryIds* ids = nullptr) const;
    // Text with "%key%" replaced by the [Strings] value of that key, "%%" by "%" and "%id%" by the folder
    // of a directory ID given; any other reference stays as written.
    std::u16string Substitute(std::u16string_view text, const VnDirectoryIds* ids = nullptr) const;
    // The references Substitute leaves as written ("%name%" with its percent signs), in their order.
    std::vector<std::u16string> Unresolved(std::u16string_view text) const;
    // The value of a [Strings] key, when the script has one.
    const std::u16string* StringValue(std::u16string_view key) const;

    // The script's localized string sections ([Strings.0407], [Strings.07]), in their order.
    std::vector<const VnScriptSection*> LocalizedStrings() const;
    // The language of such a section: a LANGID for four digits, a primary language for two.
    static std::optional<std::uint16_t> LanguageOf(const VnScriptSection& section);
    // Reads strings as a thread of that language does: a key from [Strings.<LANGID>], else from
    // [Strings.<primary language>], else from [Strings]. 0: [Strings] alone.
    void UseLanguage(std::uint16_t language);
    // [Strings] or one of its localized variants.
    static bool IsStrings(const VnScriptSection& section);

    // Used by the reader.
    VnScriptSection& AddSection(std::u16string_view name, unsigned line);

private:
    void IndexStrings(size_t section);

    std::vector<VnScriptSection> m_sections;
    // Folded names to sections, and folded [Strings] keys to the section and the line that give each.
    std::unordered_map<std::u16string, size_t> m_byName;
    std::unordered_map<std::u16string, std::pair<size_t, size_t>> m_strings;
};

// A comment as written after its ';' (after a section name: all that follows the ']', which SetupAPI
// ignores), for tools that read instructions from comments.
struct VnScriptComment
{
    unsigned line = 0;
    // Nothing but blanks stands before it on its line.
    bool alone = false;
    std::u16string text;
};

struct VnScriptReading
{
    CVnScript script;
    std::vector<VnScriptComment> comments;
    // The file's characters as decoded, for tools that show or judge lines as written.
    std::u16string text;
    // 0 when SetupAPI opens the file; else the error it refuses it with and the line (0: none).
    std::uint32_t error = 0;
    unsigned errorLine = 0;
    bool utf16 = false;
    // The file begins with a UTF-8 byte-order mark, which SetupAPI reads as three characters of text.
    bool utf8Mark = false;
    // The file's bytes after any such mark form UTF-8 with characters above 127, which SetupAPI reads
    // as code page 1252 ("Café" as "CafÃ©").
    bool utf8 = false;
};

// Reads a script file's bytes as SetupOpenInfFileA does for an INF_STYLE_WIN4 script.
VnScriptReading VnReadScript(std::string_view bytes);
