/*
 * Turns a script file's bytes into a VnScriptReading the way SetupAPI opens an INF_STYLE_WIN4
 * file. VnReadScript decodes the bytes to UTF-16 and notes their encoding. CScriptParser then
 * walks the text once as a state machine: each state function reads from a position, takes text
 * into a token, moves finished tokens into the current section's current line as key or field, and
 * sets the next state. A small stack holds the state to return to. When parsing ends without an
 * error, the [Strings] index is built, then the signature and any text before the first section
 * are judged.
 */
#include "inf/script/Script.h"
#include "inf/script/ScriptText.h"

#include <array>

namespace {

// A 0x1A character ends the text wherever it stands; nothing after it is read.
constexpr char16_t kEndOfFile = 0x1A;
// Longer section names are refused.
constexpr size_t kMaxSectionNameChars = 255;

// What the system's iswspace calls a blank.
bool IsSpace(char16_t c)
{
    // 0x0D counts as a blank, so the '\r' of a "\r\n" line end is trimmed like any trailing blank.
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The states of SetupAPI's line parser. A state that reads one item returns where the next state
// starts; a few states return to the one they were entered from (the stack).
enum class VnParseState
{
    LineStart,
    SectionName,
    Key,
    Value,
    Backslash,
    Quotes,
    LeadingSpaces,
    TrailingSpaces,
    Comment,
    Done,
};

// One parser per text: it fills the reading it was given and keeps its cursor, section, line and
// token between Step calls.
class CScriptParser
{
public:
    CScriptParser(std::u16string_view text, VnScriptReading& reading) : m_text(text), m_reading(reading) {}

    void Run()
    {
        size_t at = 0;
        while (m_state != VnParseState::Done)
            at = Step(at);
        // Closes a last line that had no '\n' after it; this also runs after Fail has stopped the
        // parse.
        CloseLine();
    }
    // The first line before any section that holds more than blanks and comments; 0 when none.
    unsigned BrokenLine() const { return m_brokenLine; }

private:
    size_t Step(size_t at)
    {
        switch (m_state) {
        case VnParseState::LineStart:
            return LineStart(at);
        case VnParseState::SectionName:
            return SectionName(at);
        case VnParseState::Key:
            return Key(at);
        case VnParseState::Value:
            return Value(at);
        case VnParseState::Backslash:
            return Backslash(at);
        case VnParseState::Quotes:
            return Quotes(at);
        case VnParseState::LeadingSpaces:
            return LeadingSpaces(at);
        case VnParseState::TrailingSpaces:
            return TrailingSpaces(at);
        case VnParseState::Comment:
            return Comment(at);
        case VnParseState::Done:
            break;
        }
        return at;
    }

    bool AtEnd(size_t at) const { return at >= m_text.size() || m_text[at] == kEndOfFile; }
    bool AtLineEnd(size_t at) const { return AtEnd(at) || m_text[at] == u'\n'; }

    // Moves between Backslash, LeadingSpaces and TrailingSpaces set m_state without a push, so the
    // top of the stack stays the Key or Value state to resume.
    void Push(VnParseState state) { m_stack[m_depth++] = state; }
    void Pop() { m_state = m_stack[--m_depth]; }
    void Enter(VnParseState resume, VnParseState next)
    {
        Push(resume);
        m_state = next;
    }

    // Moves the text from the item's start up to at into the token; a zero character becomes a blank.
    void Take(size_t at)
    {
        for (size_t i = m_start; i < at; ++i)
            m_token.push_back(m_text[i] ? m_text[i] : u' ');
        m_start = at;
    }

    void AddField(bool isKey)
    {
        // The line is created at its first field and numbered by the file line it began on, not
        // the line a continuation has reached.
        if (!m_line) {
            m_line = &m_section->lines.emplace_back();
            m_line->number = m_logicalStart;
        }
        if (isKey)
            m_line->key = std::move(m_token);
        else
            m_line->fields.push_back(std::move(m_token));
        m_token.clear();
    }

    // A line of one field without '=' has that field as its key too.
    void CloseLine()
    {
        if (m_line) {
            m_line->keyless = !m_line->key;
            if (m_line->keyless && m_line->fields.size() == 1)
                m_line->key = m_line->fields.front();
            m_line->continued.insert(m_line->continued.end(), m_continued.begin(), m_continued.end());
        }
        m_continued.clear();
        m_line = nullptr;
    }

    void Fail(std::uint32_t error)
    {
        m_reading.error = error;
        // errorLine is the file line being read; Done ends Run's loop.
        m_reading.errorLine = m_lineNumber;
        m_state = VnParseState::Done;
    }

    size_t LineStart(size_t at)
    {
        for (; !AtEnd(at); ++at) {
            const char16_t c = m_text[at];
            if (c == u'\n') {
                ++m_lineNumber;
                CloseLine();
            } else if (c == u';') {
                m_commentAlone = true;
                Enter(VnParseState::LineStart, VnParseState::Comment);
                return at + 1;
            } else if (c == u'[') {
                m_start = at + 1;
                m_state = VnParseState::SectionName;
                return at + 1;
            } else if (!IsSpace(c)) {
                // Before the first section, other text is skipped character by character (a ';' or
                // '[' further on still acts). Only the first such line is remembered.
                if (m_section) {
                    m_start = at;
                    m_logicalStart = m_lineNumber;
                    m_state = VnParseState::Key;
                    return at;
                }
                if (!m_brokenLine)
                    m_brokenLine = m_lineNumber;
            }
        }
        m_state = VnParseState::Done;
        return at;
    }

    size_t SectionName(size_t at)
    {
        for (; !AtLineEnd(at); ++at) {
            if (m_text[at] != u']')
                continue;
            Take(at);
            // The name is taken raw, blanks included, and "[]" gives an empty name. A line with no
            // ']' fails with kVnInfBadSectionNameLine.
            if (m_token.size() > kMaxSectionNameChars) {
                Fail(kVnInfSectionNameTooLong);
                return at;
            }
            m_section = &m_reading.script.AddSection(m_token, m_lineNumber);
            m_token.clear();
            // Whatever follows the name on its line is ignored.
            Enter(VnParseState::LineStart, VnParseState::Comment);
            return at + 1;
        }
        Fail(kVnInfBadSectionNameLine);
        return at;
    }

    size_t Key(size_t at)
    {
        // tokenEnd stops after the last non-blank, so blanks inside a key stay and blanks before
        // '=' drop: "a b = x" gives the key "a b". After TrailingSpaces, m_start rests on the
        // first blank, and the next non-blank pulls it in.
        size_t tokenEnd = m_start;
        for (; !AtLineEnd(at) && m_text[at] != u','; ++at) {
            const char16_t c = m_text[at];
            if (c == u'=') {
                Take(tokenEnd);
                AddField(true);
                m_start = at + 1;
                Enter(VnParseState::Value, VnParseState::LeadingSpaces);
                return at + 1;
            }
            if (c == u';') {
                Take(tokenEnd);
                AddField(false);
                Enter(VnParseState::LineStart, VnParseState::Comment);
                return at + 1;
            }
            if (c == u'"') {
                // Up to at, not tokenEnd, so blanks before an opening quote are kept.
                Take(at);
                m_start = at + 1;
                Enter(VnParseState::Key, VnParseState::Quotes);
                return at + 1;
            }
            if (c == u'\\') {
                // Blanks before the backslash drop. m_start on the backslash lets Backslash keep
                // it as text when the line does not continue.
                Take(tokenEnd);
                m_start = at;
                Enter(VnParseState::Key, VnParseState::Backslash);
                return at;
            }
            if (!IsSpace(c)) {
                tokenEnd = at + 1;
            } else {
                Take(at);
                Enter(VnParseState::Key, VnParseState::TrailingSpaces);
                return at;
            }
        }
        // A ',' or the line's end: no key; the text so far starts the first field.
        Take(tokenEnd);
        m_state = VnParseState::Value;
        return at;
    }

    size_t Value(size_t at)
    {
        size_t tokenEnd = m_start;
        for (; !AtLineEnd(at); ++at) {
            const char16_t c = m_text[at];
            if (c == u';') {
                Take(tokenEnd);
                AddField(false);
                Enter(VnParseState::LineStart, VnParseState::Comment);
                return at + 1;
            }
            // A trailing comma gives an empty last field: "a," yields the fields "a" and "".
            // Likewise "k=" yields one empty field.
            if (c == u',') {
                Take(tokenEnd);
                AddField(false);
                m_start = at + 1;
                Enter(VnParseState::Value, VnParseState::LeadingSpaces);
                return at + 1;
            }
            if (c == u'"') {
                Take(at);
                m_start = at + 1;
                Enter(VnParseState::Value, VnParseState::Quotes);
                return at + 1;
            }
            if (c == u'\\') {
                Take(tokenEnd);
                m_start = at;
                Enter(VnParseState::Value, VnParseState::Backslash);
                return at;
            }
            // A zero character counts as a blank here, so trailing ones drop; inside the text,
            // Take turns it into a space. In a key it always stays.
            if (c && !IsSpace(c)) {
                tokenEnd = at + 1;
            } else {
                Take(at);
                Enter(VnParseState::Value, VnParseState::TrailingSpaces);
                return at;
            }
        }
        // The line's last field; LineStart then closes the line at its '\n'.
        Take(tokenEnd);
        AddField(false);
        m_state = VnParseState::LineStart;
        return at;
    }

    // After a '\': only blanks, more backslashes and a comment up to the line's end continue the line on
    // the next one; anything else keeps the backslashes as text.
    size_t Backslash(size_t at)
    {
        for (; !AtEnd(at); ++at) {
            const char16_t c = m_text[at];
            if (c == u'\n') {
                // A continuation: the line is recorded for the logical line, and LeadingSpaces
                // skips the next line's indent before the resumed state. Example: "a \" followed
                // by "  b" gives "ab".
                m_continued.push_back(m_lineNumber);
                ++m_lineNumber;
                m_start = at + 1;
                m_state = VnParseState::LeadingSpaces;
                return at + 1;
            }
            if (c == u'\\' || IsSpace(c))
                continue;
            if (c == u';') {
                // A comment after '\' still continues the line, because Comment returns here to
                // meet the '\n'.
                Enter(VnParseState::Backslash, VnParseState::Comment);
                return at + 1;
            }
            // Keeps every backslash and blank from m_start on, so "a \b" stays "a \b".
            Take(at);
            Pop();
            return at;
        }
        // At the end of the text, the pending backslashes are dropped.
        m_start = at;
        Pop();
        return at;
    }

    // Inside quotes everything is text up to the closing quote or the line's end; "" is one quote.
    size_t Quotes(size_t at)
    {
        for (; !AtLineEnd(at); ++at) {
            if (m_text[at] != u'"')
                continue;
            // Example: "a""b" gives a"b. A quote left open runs to the line's end.
            if (at + 1 < m_text.size() && m_text[at + 1] == u'"') {
                Take(at + 1);
                m_start = at + 2;
                ++at;
                continue;
            }
            Take(at);
            // The resumed state starts its tokenEnd here, so blanks after the closing quote drop
            // unless more text follows.
            m_start = at + 1;
            Pop();
            return at + 1;
        }
        Take(at);
        Pop();
        return at;
    }

    size_t LeadingSpaces(size_t at)
    {
        for (; !AtLineEnd(at); ++at) {
            // A backslash among leading blanks replaces this state without a push, so Backslash's
            // Pop returns to the state that entered LeadingSpaces.
            if (m_text[at] == u'\\') {
                m_start = at;
                m_state = VnParseState::Backslash;
                return at;
            }
            if (!IsSpace(m_text[at]))
                break;
        }
        // The token starts at the first non-blank, so leading blanks are never taken.
        m_start = at;
        Pop();
        return at;
    }

    size_t TrailingSpaces(size_t at)
    {
        for (; !AtLineEnd(at); ++at) {
            if (m_text[at] == u'\\') {
                // m_start stays on the first blank, so blanks before a backslash that does not
                // continue the line are kept.
                m_state = VnParseState::Backslash;
                return at;
            }
            if (m_text[at] && !IsSpace(m_text[at]))
                break;
        }
        Pop();
        return at;
    }

    size_t Comment(size_t at)
    {
        const size_t start = at;
        while (!AtLineEnd(at))
            ++at;
        std::u16string_view text = m_text.substr(start, at - start);
        // Strips the '\r' of a "\r\n" end from the comment's text.
        if (!text.empty() && text.back() == u'\r')
            text.remove_suffix(1);
        m_reading.comments.push_back({m_lineNumber, m_commentAlone, std::u16string(text)});
        // Only a comment found by LineStart is alone; the reset readies the flag for the next
        // comment.
        m_commentAlone = false;
        Pop();
        return at;
    }

    std::u16string_view m_text;
    VnScriptReading& m_reading;
    VnParseState m_state = VnParseState::LineStart;
    std::array<VnParseState, 4> m_stack{};
    size_t m_depth = 0;
    // The first character not yet moved into m_token.
    size_t m_start = 0;
    std::u16string m_token;
    // Points into the script's sections; it is reassigned at each header, since AddSection's
    // push_back can move them.
    VnScriptSection* m_section = nullptr;
    VnScriptLine* m_line = nullptr;
    unsigned m_lineNumber = 1;
    unsigned m_logicalStart = 1;
    unsigned m_brokenLine = 0;
    bool m_commentAlone = false;
    std::vector<unsigned> m_continued;
};

// INF_STYLE_WIN4 needs [Version] with a Signature line naming one of the three signatures, compared as
// written, without substitution.
bool HasWin4Signature(const CVnScript& script)
{
    const VnScriptSection* version = script.Find("Version");
    if (!version)
        return false;
    // The first Signature line decides, and one with no field fails. The text is compared raw, so
    // a "%key%" reference there never matches.
    for (const VnScriptLine& line : version->lines) {
        if (!line.key || !VnSameFolded(*line.key, u"Signature"))
            continue;
        if (line.fields.empty())
            return false;
        const std::u16string& signature = line.fields.front();
        return VnSameFolded(signature, u"$Chicago$") || VnSameFolded(signature, u"$Windows NT$") ||
               VnSameFolded(signature, u"$Windows 95$");
    }
    return false;
}

} // namespace

VnScriptReading VnReadScript(std::string_view bytes)
{
    VnScriptReading reading;
    reading.text = VnDecodeScript(bytes, &reading.utf16);
    reading.utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    reading.utf8 = !reading.utf16 && VnIsUtf8Text(reading.utf8Mark ? bytes.substr(3) : bytes);
    CScriptParser parser(reading.text, reading);
    parser.Run();
    // After a parse error, the [Strings] index is left unbuilt.
    if (reading.error)
        return reading;
    // Language 0 indexes [Strings] alone.
    reading.script.UseLanguage(0);
    // Windows checks the signature before it minds text ahead of the first section.
    if (!HasWin4Signature(reading.script)) {
        reading.error = kVnInfWrongStyle;
        reading.errorLine = 0;
    } else if (parser.BrokenLine() && !reading.script.Find("Strings")) {
        reading.error = kVnInfExpectedSectionName;
        reading.errorLine = parser.BrokenLine();
    }
    return reading;
}
