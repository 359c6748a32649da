#include "programs/vnlog/reader/CommandLine.h"

#include <algorithm>
#include <vector>

namespace {

// The C runtime's rules, as far as a log needs them: blanks part arguments outside quotes.
std::vector<std::string> SplitArguments(std::string_view line)
{
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !current.empty())
                arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.empty())
        arguments.push_back(current);
    return arguments;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The engine's rule: an argument holding '-' or '/' is a parameter named by the text after the first
// of them, up to ':' or '='.
std::string ParameterName(const std::string& argument)
{
    const size_t dash = argument.find_first_of("-/");
    if (dash == std::string::npos)
        return {};
    std::string text = argument.substr(dash + 1);
    text.erase(0, text.find_first_not_of(":="));
    return Lower(text.substr(0, text.find_first_of(":=")));
}

std::string_view FileName(std::string_view path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The script name and the id are parted by ", "; an id has no blank, so the last one counts.
size_t BracketSeparator(std::string_view bracket)
{
    return bracket.rfind(", ");
}

} // namespace

std::string ModeOfCommandLine(std::string_view commandLine)
{
    std::string mode;
    bool restart = false, myself = false;
    for (const std::string& argument : SplitArguments(commandLine)) {
        const std::string name = ParameterName(argument);
        if (name == "install")
            mode = "install";
        else if (name == "uninstall")
            mode = "uninstall";
        else if (name == "cleanup")
            mode = "cleanup service";
        else if (name == "factoryinstall")
            mode = "factory installation";
        else if (name == "factoryprep")
            mode = "factory preparation";
        else if (name == "restartwindows")
            restart = true;
        else if (name == "install_myself")
            myself = true;
    }
    if (myself)
        return "install the engine itself";
    if (restart)
        return "restart";
    return mode;
}

std::string ScriptOfCommandLine(std::string_view commandLine)
{
    std::string script;
    for (const std::string& argument : SplitArguments(commandLine))
        if (!argument.empty() && argument.find_first_of("-/") == std::string::npos)
            script = std::string(FileName(argument));
    return script;
}

std::string ScriptOfBracket(std::string_view bracket)
{
    const size_t separator = BracketSeparator(bracket);
    std::string_view name = separator == std::string_view::npos ? bracket : bracket.substr(0, separator);
    // A bracket of one name holds the script's name, or the id when only that is known.
    if (separator == std::string_view::npos && !name.empty() && name.front() == '{')
        return {};
    return std::string(name);
}

std::string AppIdOfBracket(std::string_view bracket)
{
    const size_t separator = BracketSeparator(bracket);
    if (separator == std::string_view::npos)
        return bracket.size() > 1 && bracket.front() == '{' ? std::string(bracket) : std::string();
    return std::string(bracket.substr(separator + 2));
}
