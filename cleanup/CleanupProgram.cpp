#include "cleanup/CleanupProgram.h"

#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/ProcessSettings.h"
#include "platform/SystemPrograms.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"
#include "trust/VnValidateModule.h"

#include <atomic>

namespace {

std::atomic<VnCleanupProgramCheck> g_check{VnValidateOpenModule};

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The arguments the engine records for a registration at the restart: /s "<module>". Anything more
// could have regsvr32 load modules nobody checked.
std::string RegisteredModule(std::string_view arguments)
{
    constexpr std::string_view prefix = "/s \"";
    if (arguments.size() <= prefix.size() + 1 || arguments.substr(0, prefix.size()) != prefix ||
        arguments.back() != '"')
        return std::string();
    std::string_view module = arguments.substr(prefix.size(), arguments.size() - prefix.size() - 1);
    return module.find('"') == std::string_view::npos && VnPath::IsFull(module) ? std::string(module)
                                                                                : std::string();
}

// As for the deletions of the list: a link in a folder above would take the run, as SYSTEM, wherever
// it points. While the file is held, Windows lets no folder above it be renamed, and a folder that
// holds anything cannot become a link.
bool IsBehindALink(const CLogger& log, const std::string& item, const std::string& path)
{
    std::string offending;
    if (VnCheckPathLevels(path.c_str(), false, &offending) != kVnErrorLinkInPath)
        return false;
    log.Error("..%s is not run: %s lies behind the link %s", item.c_str(), path.c_str(), offending.c_str());
    return true;
}

// As when it was recorded: run as SYSTEM, the program loads what lies beside it.
bool LiesWhereOthersWrite(const CLogger& log, const std::string& item, const std::string& path)
{
    const CVnVerdict verdict = VnJudgePath(path);
    if (verdict.Allowed())
        return false;
    log.Error("..%s is not run: others than administrators can write %s", item.c_str(),
              verdict.Text().c_str());
    return true;
}

// The file an entry recorded with a fingerprint names is that file still: the bytes and the signer
// the check saw when the entry was recorded, not any file at that path that passes the check now.
bool IsNotTheRecordedFile(const CLogger& log, const std::string& item, const VnCleanupProgram& program,
                          const CHeldFile& held)
{
    if (program.fingerprint.empty())
        return false;
    const std::string found = HeldFileFingerprint(held);
    if (found == program.fingerprint)
        return false;
    log.Error("..%s is not run: %s is not the file checked when it was recorded (%s, now %s)", item.c_str(),
              program.checked.c_str(), program.fingerprint.c_str(),
              found.empty() ? "unreadable" : found.c_str());
    return true;
}

} // namespace

VnCleanupProgram VnResolveCleanupProgram(std::string_view item, std::string_view arguments,
                                         const std::vector<std::string>& systemRegsvr32)
{
    VnCleanupProgram resolved;
    std::string_view program = item;
    if (!systemRegsvr32.empty() && EqualsIgnoringCase(item, "regsvr32.exe"))
        program = systemRegsvr32.front();
    if (!VnPath::IsFull(program)) {
        resolved.refusal = ERROR_BAD_PATHNAME;
        return resolved;
    }
    resolved.program = std::string(program);
    resolved.checked = resolved.program;
    for (const std::string& regsvr32 : systemRegsvr32) {
        if (EqualsIgnoringCase(program, regsvr32)) {
            resolved.checked = RegisteredModule(arguments);
            if (resolved.checked.empty())
                resolved.refusal = ERROR_INVALID_PARAMETER;
            break;
        }
    }
    return resolved;
}

std::vector<std::string> VnSystemRegsvr32Paths()
{
    std::vector<std::string> paths;
    for (bool native : {false, true}) {
        std::string path;
        if (VnRegsvr32Path(native, path))
            paths.push_back(path);
    }
    return paths;
}

VnCleanupProgramCheck SetCleanupProgramCheck(VnCleanupProgramCheck check)
{
    return g_check.exchange(check ? check : VnValidateOpenModule);
}

DWORD VnHoldCleanupProgram(const CLogger& log, const std::string& item, const VnCleanupProgram& program,
                           CHeldFile& held)
{
    if (program.refusal == ERROR_BAD_PATHNAME) {
        log.Error("..%s is not run: a program run after the restart must be named by its full path",
                  item.c_str());
        return program.refusal;
    }
    if (program.refusal != ERROR_SUCCESS) {
        log.Error("..%s is not run: its arguments do not name one module by its full path", item.c_str());
        return program.refusal;
    }
    const bool checks = VnProcessSettings().VerifySignatures != FALSE;
    if (checks || !program.fingerprint.empty()) {
        log.Detail("..Checking digital signature of %s", program.checked.c_str());
        const std::wstring checked = VnToWide(program.checked, CP_ACP);
        const DWORD opened = checked.empty() ? static_cast<DWORD>(ERROR_INVALID_NAME) : held.Open(checked);
        if (opened != ERROR_SUCCESS) {
            log.Error("..%s is not run: %s cannot be opened for its signature check. Error: %d", item.c_str(),
                      program.checked.c_str(), static_cast<int>(opened));
            return opened;
        }
    }
    if (IsBehindALink(log, item, program.program) ||
        (program.checked != program.program && IsBehindALink(log, item, program.checked))) {
        held.Release();
        return kVnErrorLinkInPath;
    }
    // The system's regsvr32 lies in the system folder; the module it loads is the one judged.
    if (LiesWhereOthersWrite(log, item, program.checked) || IsNotTheRecordedFile(log, item, program, held)) {
        held.Release();
        return ERROR_ACCESS_DENIED;
    }
    if (!checks)
        return ERROR_SUCCESS;
    const DWORD result = g_check.load()(held.Handle(), held.Path().c_str());
    if (result != ERROR_SUCCESS) {
        log.Error("VnValidateModule() failed. Error: %d - Digital signature check failed for file '%s'",
                  static_cast<int>(result), program.checked.c_str());
        log.Error("..%s is not run", item.c_str());
        held.Release();
    }
    return result;
}
