// vnlint: checks scripts for the engine before they ship, reading them as SetupAPI does and judging them
// by the engine's own tables. Exit 0 without errors, 1 with errors (and warnings with --werror), 2 for a
// usage error or a file it cannot read.
#include "programs/vnlint/checks/Lint.h"
#include "inf/script/MainSections.h"
#include "inf/script/SystemFolders.h"
#include "programs/vnlint/Dump.h"
#include "programs/vnlint/Files.h"
#include "programs/vnlint/Output.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kClean = 0;
constexpr int kFindings = 1;
constexpr int kUsage = 2;

const char* const kUsageText = "usage: vnlint [--format text|json] [--werror] [--nested] [--factory] "
                               "[--files DIR | --no-files] [--system NAME] SCRIPT...\n"
                               "       vnlint --targets [--format text|json] SCRIPT\n"
                               "       vnlint --dump [--system NAME] [--locale LANGID] SCRIPT\n";

// The usage and the systems --system names.
void PrintUsage()
{
    std::string systems = "NAME, the system whose folders directory IDs stand for:";
    for (const VnSectionTarget& target : VnSectionTargets())
        systems.append(" ").append(VnSystemName(target));
    systems.append(" (default ").append(kVnDefaultSystem).append(")\n");
    std::fputs(kUsageText, stderr);
    std::fputs(systems.c_str(), stderr);
}

enum class VnMode
{
    Lint,
    Targets,
    Dump,
};

struct Arguments
{
    VnMode mode = VnMode::Lint;
    bool json = false;
    bool werror = false;
    bool nested = false;
    bool factory = false;
    bool noFiles = false;
    std::optional<std::filesystem::path> files;
    const VnSectionTarget* system = VnFindSystem(kVnDefaultSystem);
    // The language whose [Strings.<LANGID>] --dump reads; 0: [Strings].
    std::uint16_t language = 0;
    std::vector<std::string> scripts;
};

// Four hexadecimal digits at most, as [Strings.<LANGID>] names them.
bool ParseLanguage(const std::string& text, std::uint16_t& language)
{
    constexpr size_t kMostDigits = 4;
    if (text.empty() || text.size() > kMostDigits ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    language = static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
    return true;
}

bool Parse(int argc, char** argv, Arguments& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--format" && hasValue) {
            const std::string format = argv[++i];
            if (format != "json" && format != "text")
                return false;
            out.json = format == "json";
        } else if (arg == "--system" && hasValue) {
            out.system = VnFindSystem(argv[++i]);
            if (!out.system)
                return false;
        } else if (arg == "--locale" && hasValue) {
            if (!ParseLanguage(argv[++i], out.language))
                return false;
        } else if (arg == "--files" && hasValue) {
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
        } else if (arg.size() > 1 && arg.front() == '-') {
            return false;
        } else {
            out.scripts.push_back(arg);
        }
    }
    if (out.scripts.empty() || (out.files && out.noFiles))
        return false;
    return out.mode == VnMode::Lint || out.scripts.size() == 1;
}

std::optional<VnScriptReading> Read(const std::string& path)
{
    std::optional<std::string> bytes = VnReadFile(path);
    if (!bytes) {
        std::fprintf(stderr, "vnlint: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    return VnReadScript(*bytes);
}

VnLintOptions OptionsFor(const Arguments& arguments, const std::string& script)
{
    VnLintOptions options;
    options.nested = arguments.nested;
    options.factory = arguments.factory;
    options.directoryIds = VnSystemDirectoryIds(*arguments.system);
    if (!arguments.noFiles) {
        const std::filesystem::path folder =
            arguments.files ? *arguments.files : std::filesystem::absolute(script).parent_path();
        options.fileBeside = [folder](std::string_view path) {
            return VnFindInFolder(folder, path).has_value();
        };
        options.cabinetMembers = [folder](std::string_view path) -> std::optional<std::vector<std::string>> {
            std::optional<std::filesystem::path> cabinet = VnFindInFolder(folder, path);
            return cabinet ? VnCabinetMembers(*cabinet) : std::nullopt;
        };
    }
    return options;
}

int Lint(const Arguments& arguments)
{
    std::vector<VnFileFindings> files;
    bool failed = false;
    for (const std::string& script : arguments.scripts) {
        std::optional<VnScriptReading> reading = Read(script);
        if (!reading)
            return kUsage;
        files.push_back({script, VnLintScript(*reading, OptionsFor(arguments, script))});
        for (const VnFinding& finding : files.back().findings)
            failed = failed || finding.severity == VnSeverity::Error || arguments.werror;
    }
    const std::string out = arguments.json ? VnFindingsJson(files) : VnFindingsText(files);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return failed ? kFindings : kClean;
}

int Targets(const Arguments& arguments)
{
    std::optional<VnScriptReading> reading = Read(arguments.scripts.front());
    if (!reading)
        return kUsage;
    if (reading->error) {
        const std::string out = VnFindingsText({{arguments.scripts.front(), VnLintScript(*reading, {})}});
        std::fwrite(out.data(), 1, out.size(), stdout);
        return kFindings;
    }
    const std::vector<VnTargetSections> targets = VnResolveTargets(reading->script);
    const std::string out = arguments.json ? VnTargetsJson(targets) : VnTargetsText(targets);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kClean;
}

int Dump(const Arguments& arguments)
{
    std::optional<VnScriptReading> reading = Read(arguments.scripts.front());
    if (!reading)
        return kUsage;
    reading->script.UseLanguage(arguments.language);
    const std::string out = VnDumpJson(*reading, VnSystemDirectoryIds(*arguments.system)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return reading->error ? kFindings : kClean;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!Parse(argc, argv, arguments)) {
        PrintUsage();
        return kUsage;
    }
    switch (arguments.mode) {
    case VnMode::Targets:
        return Targets(arguments);
    case VnMode::Dump:
        return Dump(arguments);
    case VnMode::Lint:
        break;
    }
    return Lint(arguments);
}
