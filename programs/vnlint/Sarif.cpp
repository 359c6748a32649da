/*
 * Renders findings as one SARIF 2.1.0 log with a single run of vnlint. Its driver lists every rule
 * VnRules returns, and its results hold one entry per finding. VnFindingsSarif turns each file's
 * path into a URI once, through Uri, and hands it to Result for each of that file's findings.
 * Result points at the rule list by position when the rule is known. Suppressed findings are still
 * listed, marked as suppressed in the source. Every string value goes through VnJsonString, and
 * the structure around the values is literal text.
 */
#include "programs/vnlint/Sarif.h"

#include "programs/vnlint/Json.h"
#include "programs/vnlint/checks/Rules.h"

#include <cstdio>

namespace {

constexpr std::string_view kSchema = "https://json.schemastore.org/sarif-2.1.0.json";

// The bytes a URI path keeps as they are: letters, digits, "-._~", and '/' between folders; any
// other byte, such as a space, becomes a percent-escape like %20.
bool Unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// A relative URI reference: the path from base, each byte outside the unreserved set percent-escaped.
std::string Uri(const std::string& path, const std::filesystem::path& base)
{
    std::error_code error;
    // The error_code overload reports failure instead of throwing; an error or an empty result
    // leaves the path as given.
    std::filesystem::path relative = std::filesystem::relative(path, base, error);
    const std::string text =
        (error || relative.empty() ? std::filesystem::path(path) : relative).generic_string();
    std::string uri;
    // Reading bytes as unsigned char keeps those above 0x7F positive, so each byte of a multi-byte
    // UTF-8 name is escaped on its own.
    for (unsigned char c : text) {
        if (Unreserved(c)) {
            uri.push_back(static_cast<char>(c));
        } else {
            // '%', two hexadecimal digits and the terminating zero: byte 0xC3 becomes "%C3".
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

std::string Rules()
{
    std::string out;
    // A comma goes before every entry but the first; the order is that of VnRules, which the
    // ruleIndex below relies on.
    for (const VnRule& rule : VnRules())
        out += std::string(out.empty() ? "" : ",") + "{\"id\":" + VnJsonString(rule.name) +
               ",\"shortDescription\":{\"text\":" + VnJsonString(rule.summary) + "}}";
    return out;
}

std::string Result(const VnFinding& finding, const std::string& uri)
{
    std::string out = "{\"ruleId\":" + VnJsonString(finding.rule);
    if (const VnRule* rule = VnFindRule(finding.rule))
        out += ",\"ruleIndex\":" + std::to_string(rule - VnRules().data());
    out += ",\"level\":\"" + std::string(VnSeverityName(finding.severity)) +
           "\",\"message\":{\"text\":" + VnJsonString(finding.message) +
           "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":" + VnJsonString(uri) +
           "},\"region\":{\"startLine\":" + std::to_string(finding.line) + "}}}]";
    // A suppressed finding is still a result, and only this marker tells it apart.
    if (finding.suppressed)
        out += ",\"suppressions\":[{\"kind\":\"inSource\"}]";
    return out + "}";
}

} // namespace

std::string VnFindingsSarif(const std::vector<VnFileFindings>& files, std::string_view version,
                            const std::filesystem::path& base)
{
    std::string results;
    for (const VnFileFindings& file : files) {
        const std::string uri = Uri(file.path, base);
        for (const VnFinding& finding : file.findings)
            results += (results.empty() ? "\n" : ",\n") + Result(finding, uri);
    }
    return "{\"$schema\":" + VnJsonString(kSchema) +
           ",\"version\":\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":{\"name\":\"vnlint\",\"version\":" +
           VnJsonString(version) + ",\"rules\":[" + Rules() + "]}},\"results\":[" + results + "\n]}]}\n";
}
