/*
 * Decides whether a script may be run by judging who can write it and the folders above it, while
 * the file is held open from before the check until it is read. Open resolves the full path, holds
 * the file, refuses a link on the path, then asks VnJudgeScriptPath. That judge tries the engine's
 * own accounts first and, only on an access denial, the installing user. A refusal is logged,
 * written to standard error and returned as ERROR_ACCESS_DENIED.
 */
#include "inf/ScriptGate.h"

#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/StandardError.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"

namespace {

DWORD Refuse(const CLogger& log, const std::string& path, const std::string& why)
{
    log.Error("The script %s is not run: %s. Copy the kit to a folder only administrators may write",
              path.c_str(), why.c_str());
    VnWriteStandardError("Untrusted_Script:" + path + ": " + why + "\r\n");
    return ERROR_ACCESS_DENIED;
}

} // namespace

VnScriptVerdict VnJudgeScriptPath(const std::wstring& path, const std::string& trustedSid,
                                  const std::string& installingUser)
{
    const CVnVerdict judged = VnJudgePath(path, trustedSid);
    if (judged.Allowed())
        return {VnScriptWriters::Administrators, std::string()};
    VnScriptVerdict verdict{VnScriptWriters::Others, judged.Text()};
    // Only an access denial is retried, and only with a distinct installing user: if the path
    // passes with that user counted as trusted, that user is the only extra writer, and any other
    // failure stays Others.
    if (judged.Error() == ERROR_ACCESS_DENIED && !installingUser.empty() && installingUser != trustedSid &&
        VnJudgePath(path, installingUser).Allowed())
        verdict.writers = VnScriptWriters::InstallingUser;
    return verdict;
}

DWORD CVnHeldScript::Open(const CLogger& log, const std::string& path)
{
    if (!VnPath::Full(path.c_str(), m_path))
        return ERROR_INVALID_NAME;
    const std::string& full = m_path;
    const std::wstring wide = VnToWide(full, CP_ACP);
    if (wide.empty())
        return ERROR_INVALID_NAME;
    // Held before any check, so the link test and the judgment concern the very file that CopyTo
    // later reads.
    if (const DWORD error = m_file.Open(wide))
        return error;
    std::wstring link;
    if (VnCheckPathLevels(wide.c_str(), true, &link) != ERROR_SUCCESS)
        return Refuse(log, full, VnFromWide(link, CP_ACP) + " is a link");
    const VnScriptVerdict verdict = VnJudgeScriptPath(wide, VnTrustedOwnSid(), VnOwnSidString());
    if (verdict.writers == VnScriptWriters::Others)
        return Refuse(log, full, verdict.why);
    if (verdict.writers == VnScriptWriters::InstallingUser)
        log.Warning("..The script %s may be changed by the installing user's own programs (%s): it is read "
                    "through the handle held since its check",
                    full.c_str(), verdict.why.c_str());
    return ERROR_SUCCESS;
}

DWORD CVnHeldScript::CopyTo(const std::string& copy) const
{
    return VnCopyHeldFile(m_file.Handle(), copy);
}
