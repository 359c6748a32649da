#pragma once
// vnlint's checks: what the engine would do with a script that differs from what its author meant,
// found before it ships. Every rule reads the script through the engine's own tables (commands, targets,
// configuration keys, numbers). Windows-free.
#include "inf/script/Script.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class VnSeverity
{
    Error,
    Warning,
};

// "error" or "warning".
const char* VnSeverityName(VnSeverity severity);

struct VnFinding
{
    // The file line that causes it; the first line for the file as a whole.
    unsigned line = 1;
    VnSeverity severity = VnSeverity::Error;
    // UTF-8.
    std::string message;
    // A short name people can look up and select by, e.g. "unknown-command".
    std::string rule;
    // The name the author most likely meant ("did you mean"), which the message names too; empty for none.
    std::string suggestion;
    // Silenced by a "vnlint: ignore" comment: counted, not shown.
    bool suppressed = false;
};

struct VnLintOptions
{
    // The script runs as a nested script ("runinf" and its kin): its AppID and progress DLL come from the
    // script that runs it.
    bool nested = false;
    // The script is run by the factory modes only, which never uninstall.
    bool factory = false;
    // The folders of the directory IDs on the system the checks judge paths for.
    VnDirectoryIds directoryIds;
    // Whether a file a script names beside itself is there (a relative path with '\'); empty when the
    // files are not at hand, which turns the check off.
    std::function<bool(std::string_view relativePath)> fileBeside;
    // The member names of a cabinet beside the script, which the engine unpacks beside it too; none when
    // the cabinet is not at hand.
    std::function<std::optional<std::vector<std::string>>(std::string_view relativePath)> cabinetMembers;
};

// Every finding, ordered by line.
std::vector<VnFinding> VnLintScript(const VnScriptReading& reading, const VnLintOptions& options);
