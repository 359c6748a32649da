/*
 * Renders a read script as JSON: one object per section holding its lines, each line an array of
 * its fields from 0 through the last as CVnScript::Field gives them with the given directory IDs.
 * A failed reading yields only its error code and line. Text is taken as code page 1252 and turned
 * into UTF-8 before VnJsonString quotes it.
 */
#include "programs/vnlint/Dump.h"

#include "inf/script/ScriptText.h"
#include "programs/vnlint/Json.h"

namespace {

std::string EngineText(const std::optional<std::string>& field)
{
    // A field Field cannot give becomes an empty string, so a line keeps its width.
    return VnJsonString(VnCp1252ToUtf8(field.value_or("")));
}

void AppendLine(const CVnScript& script, const VnScriptLine& line, const VnDirectoryIds& ids,
                std::string& out)
{
    out += '[';
    // The bound is inclusive: a line of three fields gives four entries, field 0 first.
    for (size_t index = 0; index <= line.fields.size(); ++index) {
        if (index)
            out += ',';
        out += EngineText(script.Field(line, index, &ids));
    }
    out += ']';
}

} // namespace

std::string VnDumpJson(const VnScriptReading& reading, const VnDirectoryIds& ids)
{
    if (reading.error)
        return "{\"error\":" + std::to_string(reading.error) +
               ",\"line\":" + std::to_string(reading.errorLine) + "}";
    const CVnScript& script = reading.script;
    std::string out = "{\"sections\":[";
    bool firstSection = true;
    for (const VnScriptSection& section : script.Sections()) {
        out += firstSection ? "" : ",";
        firstSection = false;
        out += "{\"name\":" + VnJsonString(VnCp1252ToUtf8(VnToCp1252(section.name))) + ",\"lines\":[";
        for (size_t i = 0; i < section.lines.size(); ++i) {
            if (i)
                out += ',';
            AppendLine(script, section.lines[i], ids, out);
        }
        out += "]}";
    }
    return out + "]}";
}
