// vnlog: reads the engine's logs (a VNLOGS folder, a zip of it, or single files) for support engineers.
#include "LogInputs.h"
#include "ReportText.h"

#include "log/ExitCodes.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// These are the process exit statuses named in the usage text. kFindings means a failed run or any
// read problem. kUsage also covers nothing readable being given and an HTML file that cannot be
// written.
constexpr int kClean = 0, kFindings = 1, kUsage = 2;

const char kUsageText[] =
    "usage: vnlog [--json | --html FILE] FOLDER|ZIP|FILE...\n"
    "       vnlog --exit-codes\n"
    "Reads the engine's logs (ProgramData\\Varnex\\VNLOGS, a zip of it, or log files) and shows one block "
    "per\n"
    "run, oldest first. --json prints the same data as JSON; --html writes one self-contained page.\n"
    "--exit-codes prints the engine's exit codes as a Markdown table.\n"
    "Exit status: 0 nothing failed, 1 a run failed or a file could not be read, 2 usage error or no log.\n";

int Usage(const char* problem)
{
    if (problem)
        fprintf(stderr, "vnlog: %s\n", problem);
    fputs(kUsageText, stderr);
    return kUsage;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    // The file is written in binary so the report's line ends stay as they are. The stream's state
    // after the write is the result, so failing to open or write gives false.
    std::ofstream out(PathFromUtf8(path), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// When no Installer or Framework file was read, the result is kUsage whatever else was found. A
// failed run and a read problem both give kFindings, and the loop returns as soon as it finds a
// failed run.
int Status(const VnLogReport& report, const VnReportContext& context)
{
    size_t logs = 0;
    bool problems = !context.problems.empty();
    for (const VnLogFile& file : report.files) {
        logs += file.kind == VnFileKind::Installer || file.kind == VnFileKind::Framework;
        problems = problems || !file.problem.empty();
    }
    if (logs == 0)
        return kUsage;
    for (const VnRun& run : report.runs)
        if (RunFailed(run))
            return kFindings;
    return problems ? kFindings : kClean;
}

int Run(const std::vector<std::string>& arguments)
{
    bool json = false, exitCodes = false;
    std::string html;
    VnReportContext context;
    // Options may appear anywhere among the paths. --html takes the next argument only when one
    // follows, so a trailing --html reaches the unknown-option branch. --help prints the usage and
    // returns 0, because the comma operator discards Usage's kUsage.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--json")
            json = true;
        else if (argument == "--exit-codes")
            exitCodes = true;
        else if (argument == "--html" && i + 1 < arguments.size())
            html = arguments[++i];
        else if (argument == "--help" || argument == "-h")
            return Usage(nullptr), kClean;
        else if (argument.rfind("--", 0) == 0)
            return Usage(("unknown option " + argument).c_str());
        else
            context.given.push_back(argument);
    }
    // --exit-codes wins over every other argument, even when no path is given.
    if (exitCodes) {
        fputs(VnExitCodeTableMarkdown().c_str(), stdout);
        return kClean;
    }
    if (context.given.empty())
        return Usage("name a folder, a zip or log files");
    if (json && !html.empty())
        return Usage("--json and --html exclude each other");

    std::vector<VnLogInput> inputs = ReadLogInputs(context.given, context.problems);
    const std::unique_ptr<VnLogReport> report = ReadLogReport(std::move(inputs));
    // The status is worked out before formatting, and the report is written in full whatever
    // status it gives.
    const int status = Status(*report, context);
    if (!html.empty()) {
        if (!WriteFile(html, FormatHtmlReport(*report, context))) {
            fprintf(stderr, "vnlog: cannot write %s\n", html.c_str());
            return kUsage;
        }
    } else {
        const std::string text =
            json ? FormatJsonReport(*report, context) : FormatTextReport(*report, context);
        fwrite(text.data(), 1, text.size(), stdout);
    }
    // With --json the no-log note stays off stderr; the exit status still carries it.
    if (status == kUsage && !json)
        fprintf(stderr, "vnlog: no log of the engine found in what was given\n");
    return status;
}

} // namespace

#ifdef _WIN32
// main() would get the arguments in the ANSI code page, which cannot name every folder (and whose
// characters above 127 are no UTF-8): the wide ones are taken instead.
int wmain(int argc, wchar_t** argv)
{
    // Each wide argument is converted to UTF-8 through a filesystem path, so Run gets the same
    // kind of text as on other platforms.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Utf8FromPath(argv[i]));
    return Run(arguments);
}
#else
int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
