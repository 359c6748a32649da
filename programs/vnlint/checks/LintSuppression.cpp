// "; vnlint: ignore RULE[, RULE...]" at the end of a finding's line or on a comment line of its own just
// above it, and "; vnlint: ignore-file RULE[, RULE...]" for the whole file: an author's word that a
// finding is a correct exception. A name no rule has is reported, so a typo does not silence nothing.
#include "programs/vnlint/checks/LintSuppression.h"

#include "inf/script/Nearest.h"
#include "inf/script/ScriptText.h"
#include "programs/vnlint/checks/LintContext.h"
#include "programs/vnlint/checks/Rules.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Matched in any case, after an optional leading ';' and blanks.
constexpr std::string_view kMark = "vnlint:";

std::string_view Trimmed(std::string_view text)
{
    // Only spaces and tabs are stripped; an all-blank text yields an empty view. For example, "  a
    // b\t" gives "a b".
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> RuleNames()
{
    std::vector<std::string> names;
    for (const VnRule& rule : VnRules())
        names.emplace_back(rule.name);
    return names;
}

struct VnIgnore
{
    // 0 for the whole file.
    unsigned line = 0;
    // A set, so a rule named twice in one comment is stored once.
    std::set<std::string, std::less<>> rules;
};

class CSuppressions
{
public:
    explicit CSuppressions(std::vector<VnFinding>& findings) : m_findings(findings) {}

    void Read(const VnScriptComment& comment)
    {
        // Example: "; VNLINT: ignore path, number" loses its ';', matches the mark in any case,
        // finds the word "ignore", and leaves " path, number" for ReadRules.
        const std::string text = VnShown(comment.text);
        std::string_view rest = Trimmed(text);
        if (!rest.empty() && rest.front() == ';')
            rest = Trimmed(rest.substr(1));
        if (rest.size() < kMark.size() || !VnSameIgnoringCase(rest.substr(0, kMark.size()), kMark))
            return;
        rest = Trimmed(rest.substr(kMark.size()));
        const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
        // The word is compared case-sensitively, unlike the mark before it.
        const bool file = word == "ignore-file";
        if (!file && word != "ignore") {
            Unknown(comment.line,
                    "'" + std::string(word) +
                        "' is no vnlint instruction: write 'vnlint: ignore RULE' or "
                        "'vnlint: ignore-file RULE'",
                    VnNearestName(word, {"ignore", "ignore-file"}));
            return;
        }
        VnIgnore ignore{file ? 0 : comment.line + (comment.alone ? 1 : 0), {}};
        ReadRules(comment.line, rest.substr(word.size()), ignore);
        // The ignore is kept even when none of its names is a rule; an empty rule set matches no
        // finding.
        m_ignores.push_back(std::move(ignore));
    }

    void Apply()
    {
        // Apply overwrites every finding's flag, so it must come after all Read calls have
        // collected their ignores.
        for (VnFinding& finding : m_findings)
            finding.suppressed = std::any_of(m_ignores.begin(), m_ignores.end(), [&](const VnIgnore& ignore) {
                return (!ignore.line || ignore.line == finding.line) && ignore.rules.count(finding.rule);
            });
    }

private:
    void ReadRules(unsigned line, std::string_view list, VnIgnore& ignore)
    {
        if (Trimmed(list).empty())
            Unknown(line, "the vnlint comment names no rule: it silences nothing", std::nullopt);
        while (!Trimmed(list).empty()) {
            const size_t comma = list.find(',');
            const std::string name(Trimmed(list.substr(0, comma)));
            // Splitting stops when the rest is blank, so a trailing comma as in "path," adds
            // nothing.
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            if (VnFindRule(name))
                ignore.rules.insert(name);
            else
                Unknown(line, "'" + name + "' is no rule of vnlint: the comment does not silence it",
                        VnNearestName(name, RuleNames()));
        }
    }

    void Unknown(unsigned line, std::string message, std::optional<std::string> suggestion)
    {
        // Reported at the comment's own line, appended to the same vector the ignores are applied
        // to.
        m_findings.push_back(VnMakeFinding(line, VnSeverity::Warning, "unknown-rule", std::move(message),
                                           std::move(suggestion)));
    }

    // Refers to the caller's vector, so the object must not outlive it.
    std::vector<VnFinding>& m_findings;
    std::vector<VnIgnore> m_ignores;
};

} // namespace

void VnApplySuppressions(const std::vector<VnScriptComment>& comments, std::vector<VnFinding>& findings)
{
    CSuppressions suppressions(findings);
    for (const VnScriptComment& comment : comments)
        suppressions.Read(comment);
    suppressions.Apply();
    // A stable sort keeps same-line findings in their order, so the unknown-rule findings added by
    // Read stay after the findings that were already on that line.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const VnFinding& a, const VnFinding& b) { return a.line < b.line; });
}
