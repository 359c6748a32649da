// vnlint: checks scripts for the engine before they ship, reading them as SetupAPI does and judging them
// by the engine's own tables. Exit 0 without errors, 1 with errors (and warnings with --werror), 2 for a
// usage error or a file it cannot read (the others are still checked and reported).
#include "programs/vnlint/checks/Lint.h"
#include "inf/script/MainSections.h"
#include "inf/script/SystemFolders.h"
#include "programs/vnlint/Dump.h"
#include "programs/vnlint/Files.h"
#include "programs/vnlint/Output.h"
#include "programs/vnlint/Sarif.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The exit codes. kUsage also covers a script that cannot be read and any exception that reaches
// main.
constexpr int kClean = 0;
constexpr int kFindings = 1;
constexpr int kUsage = 2;

const char* const kUsageText = "usage: vnlint [--format text|json|sarif] [--werror] [--nested] [--factory] "
                               "[--files DIR | --no-files] [--system NAME] SCRIPT...\n"
                               "       vnlint --targets [--format text|json] SCRIPT\n"
                               "       vnlint --dump [--system NAME] [--locale LANGID] SCRIPT\n"
                               "       vnlint --help | --version\n";

// The usage and the systems --system names.
void PrintUsage(std::FILE* to)
{
    // The names come from VnSectionTargets, so the list follows that table, with the default named
    // last.
    std::string systems = "NAME, the system whose folders directory IDs stand for:";
    for (const VnSectionTarget& target : VnSectionTargets())
        systems.append(" ").append(VnSystemName(target));
    systems.append(" (default ").append(kVnDefaultSystem).append(")\n");
    std::fputs(kUsageText, to);
    std::fputs(systems.c_str(), to);
}

// Help and Version end parsing as soon as they are seen; Lint is what runs when no mode option is
// given.
enum class VnMode
{
    Lint,
    Targets,
    Dump,
    Help,
    Version,
};

enum class VnFormat
{
    Text,
    Json,
    Sarif,
};

// Filled by Parse and checked by Validate before any mode runs; options given twice keep their
// last value.
struct Arguments
{
    VnMode mode = VnMode::Lint;
    VnFormat format = VnFormat::Text;
    bool werror = false;
    bool nested = false;
    bool factory = false;
    bool noFiles = false;
    std::optional<std::filesystem::path> files;
    // --system replaces this with VnFindSystem's answer, and Parse refuses a name that comes back
    // null.
    const VnSectionTarget* system = VnFindSystem(kVnDefaultSystem);
    // The language whose [Strings.<LANGID>] --dump reads; 0: [Strings].
    std::uint16_t language = 0;
    // Every argument that is not an option, in the order given. A lone "-" counts as a script,
    // since the option test needs more than one character.
    std::vector<std::string> scripts;
};

// Four hexadecimal digits at most, as [Strings.<LANGID>] names them.
bool ParseLanguage(const std::string& text, std::uint16_t& language)
{
    // Checking the length and digits first means stoul cannot throw here, and four hexadecimal
    // digits always fit in 16 bits: "00ff" gives 255.
    constexpr size_t kMostDigits = 4;
    if (text.empty() || text.size() > kMostDigits ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    language = static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
    return true;
}

std::optional<VnFormat> FormatNamed(std::string_view name)
{
    if (name == "text")
        return VnFormat::Text;
    if (name == "json")
        return VnFormat::Json;
    if (name == "sarif")
        return VnFormat::Sarif;
    return std::nullopt;
}

// What is wrong with the command line; the usage follows it.
bool Refuse(const std::string& why)
{
    // Always returns false, so a parse function can "return Refuse(...)"; Run prints the usage
    // after the message.
    std::fprintf(stderr, "vnlint: %s\n", why.c_str());
    return false;
}

bool Validate(const Arguments& out)
{
    // With the error_code overload, a --files path that is missing or cannot be queried counts as
    // no folder, and nothing is thrown.
    std::error_code error;
    if (out.scripts.empty())
        return Refuse("no script named");
    if (out.files && out.noFiles)
        return Refuse("--files and --no-files exclude each other");
    if (out.files && !std::filesystem::is_directory(*out.files, error))
        return Refuse("--files names '" + out.files->string() + "', which is no folder");
    // --targets and --dump take exactly one script; Help and Version never reach Validate.
    if (out.mode != VnMode::Lint && out.scripts.size() != 1)
        return Refuse("--targets and --dump take one script");
    if (out.mode == VnMode::Targets && out.format == VnFormat::Sarif)
        return Refuse("--targets prints text or json");
    return true;
}

bool Parse(int argc, char** argv, Arguments& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but is the last argument fails this test and falls to the
        // "needs a value" branch, never reading past argv.
        const bool hasValue = i + 1 < argc;
        // Returning here skips Validate, so "--help" and "--version" work without a script;
        // arguments after them are not read.
        if (arg == "--help" || arg == "-h") {
            out.mode = VnMode::Help;
            return true;
        } else if (arg == "--version") {
            out.mode = VnMode::Version;
            return true;
        } else if (arg == "--format" && hasValue) {
            // ++i takes the value, so the loop does not read it again as a script.
            std::optional<VnFormat> format = FormatNamed(argv[++i]);
            if (!format)
                return Refuse("--format takes text, json or sarif, not '" + std::string(argv[i]) + "'");
            out.format = *format;
        } else if (arg == "--system" && hasValue) {
            out.system = VnFindSystem(argv[++i]);
            if (!out.system)
                return Refuse("--system takes one of the names below, not '" + std::string(argv[i]) + "'");
        } else if (arg == "--locale" && hasValue) {
            if (!ParseLanguage(argv[++i], out.language))
                return Refuse("--locale takes a language identifier of up to four hexadecimal digits, not '" +
                              std::string(argv[i]) + "'");
        } else if (arg == "--files" && hasValue) {
            // Not checked here: Validate tests that it is a folder once all arguments are read.
            out.files = argv[++i];
        } else if (arg == "--werror") {
            out.werror = true;
        } else if (arg == "--nested") {
            out.nested = true;
        } else if (arg == "--factory") {
            out.factory = true;
        } else if (arg == "--no-files") {
            out.noFiles = true;
        } else if (arg == "--targets") {
            out.mode = VnMode::Targets;
        } else if (arg == "--dump") {
            out.mode = VnMode::Dump;
        } else if (arg == "--format" || arg == "--files" || arg == "--system" || arg == "--locale") {
            return Refuse(arg + " needs a value");
        } else if (arg.size() > 1 && arg.front() == '-') {
            return Refuse("unknown option '" + arg + "'");
        } else {
            out.scripts.push_back(arg);
        }
    }
    return Validate(out);
}

std::optional<VnScriptReading> Read(const std::string& path)
{
    std::error_code error;
    // Tested first so a folder gets its own message rather than "cannot read".
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "vnlint: %s is a folder: name the scripts in it (%s/*.inf)\n", path.c_str(),
                     path.c_str());
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    // The standard library reports some read errors by throwing.
    try {
        // Both an empty result and an exception end in the same "cannot read" message below.
        bytes = VnReadFile(path);
    } catch (const std::exception&) {
        bytes.reset();
    }
    if (!bytes) {
        std::fprintf(stderr, "vnlint: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    // A reading whose error is set is still returned here; callers treat it as a script SetupAPI
    // refuses, not as an unread file.
    return VnReadScript(*bytes);
}

void Print(const std::string& out)
{
    // fwrite writes the bytes as they are and does not stop at a zero byte.
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Built per script, because without --files the files are looked up in that script's own folder.
VnLintOptions OptionsFor(const Arguments& arguments, const std::string& script)
{
    VnLintOptions options;
    options.nested = arguments.nested;
    options.factory = arguments.factory;
    options.directoryIds = VnSystemDirectoryIds(*arguments.system);
    if (!arguments.noFiles) {
        // absolute() resolves a relative script path against the current folder, so "a.inf" looks
        // for its files in the current folder.
        const std::filesystem::path folder =
            arguments.files ? *arguments.files : std::filesystem::absolute(script).parent_path();
        // The lambdas capture folder by value, so they stay usable after this function returns;
        // with --no-files both stay empty, which turns those checks off.
        options.fileBeside = [folder](std::string_view path) {
            return VnFindInFolder(folder, path).has_value();
        };
        options.cabinetMembers = [folder](std::string_view path) -> std::optional<std::vector<std::string>> {
            std::optional<std::filesystem::path> cabinet = VnFindInFolder(folder, path);
            // A cabinet that is not in the folder gives nullopt, the "not at hand" case.
            return cabinet ? VnCabinetMembers(*cabinet) : std::nullopt;
        };
    }
    return options;
}

// Every script that can be read is checked and reported, even when another cannot be read.
int Lint(const Arguments& arguments)
{
    std::vector<VnFileFindings> files;
    bool unread = false;
    bool failed = false;
    for (const std::string& script : arguments.scripts) {
        // An unreadable script is skipped, but it decides the exit code; the scripts read are
        // still checked and printed.
        std::optional<VnScriptReading> reading = Read(script);
        if (!reading) {
            unread = true;
            continue;
        }
        files.push_back({script, VnLintScript(*reading, OptionsFor(arguments, script))});
        // Only unsuppressed findings can fail the run: errors always, warnings only under
        // --werror.
        for (const VnFinding& finding : files.back().findings)
            failed = failed ||
                     (!finding.suppressed && (finding.severity == VnSeverity::Error || arguments.werror));
    }
    switch (arguments.format) {
    case VnFormat::Text:
        Print(VnFindingsText(files));
        break;
    case VnFormat::Json:
        Print(VnFindingsJson(files, VNLINT_VERSION));
        break;
    case VnFormat::Sarif:
        Print(VnFindingsSarif(files, VNLINT_VERSION, std::filesystem::current_path()));
        break;
    }
    // An unread script outranks findings: one unreadable file and one file with errors exit with
    // 2, not 1.
    return unread ? kUsage : failed ? kFindings : kClean;
}

int Targets(const Arguments& arguments)
{
    std::optional<VnScriptReading> reading = Read(arguments.scripts.front());
    if (!reading)
        return kUsage;
    // For a refused script, VnLintScript returns only its read finding, which is printed as text
    // with exit code 1 before any target is resolved.
    if (reading->error) {
        Print(VnFindingsText({{arguments.scripts.front(), VnLintScript(*reading, {})}}));
        return kFindings;
    }
    const std::vector<VnTargetSections> targets = VnResolveTargets(reading->script);
    Print(arguments.format == VnFormat::Json ? VnTargetsJson(targets) : VnTargetsText(targets));
    return kClean;
}

int Dump(const Arguments& arguments)
{
    std::optional<VnScriptReading> reading = Read(arguments.scripts.front());
    if (!reading)
        return kUsage;
    // 0 selects [Strings]; any other value selects the matching [Strings.<LANGID>] section.
    reading->script.UseLanguage(arguments.language);
    Print(VnDumpJson(*reading, VnSystemDirectoryIds(*arguments.system)) + "\n");
    // The dump is printed even for a refused reading, which then exits with 1.
    return reading->error ? kFindings : kClean;
}

int Run(int argc, char** argv)
{
    Arguments arguments;
    // Refuse has already printed why; the usage follows on stderr, and the exit code is 2.
    if (!Parse(argc, argv, arguments)) {
        PrintUsage(stderr);
        return kUsage;
    }
    switch (arguments.mode) {
    case VnMode::Help:
        // Here the usage goes to stdout with exit 0; after a command-line error the same text goes
        // to stderr.
        PrintUsage(stdout);
        return kClean;
    case VnMode::Version:
        // Joined by literal concatenation, so VNLINT_VERSION has to expand to a string literal.
        Print("vnlint " VNLINT_VERSION "\n");
        return kClean;
    case VnMode::Targets:
        return Targets(arguments);
    case VnMode::Dump:
        return Dump(arguments);
    case VnMode::Lint:
        break;
    }
    return Lint(arguments);
}

} // namespace

// The standard library throws (memory, file systems); none of it may end vnlint with an abort.
int main(int argc, char** argv)
{
    // Any exception escaping the modes is printed and turned into exit 2 instead of ending the
    // process.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vnlint: %s\n", e.what());
    } catch (...) {
        std::fputs("vnlint: an unexpected error\n", stderr);
    }
    return kUsage;
}
