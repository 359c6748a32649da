/*
 * Runs a script that another script names, as a child CInfFile. _MakeSubInfRequest gathers the
 * child's path, install mode, share of the progress range, callbacks and nesting data. _RunSubInf
 * refuses a chain that is too deep or that names a script already running above it, then creates
 * and runs the child and takes back its installed items and journal. Scripts are told apart by the
 * full paths VnScriptIdentity gives, compared without regard to case.
 */
#include "inf/ops/SubInf.h"

#include "platform/Path.h"

#include <cstring>

namespace {

bool SameText(std::string_view a, std::string_view b)
{
    // Equal length comes first and _strnicmp then covers that length, so a prefix never matches.
    return a.size() == b.size() && _strnicmp(a.data(), b.data(), a.size()) == 0;
}

// A chain of scripts that keeps naming scripts would run until the stack or the threads ran out.
bool NestingRefused(const CLogger& log, const VnSubInfRequest& request)
{
    // Each request's depth is one more than its parent's, so the chain may reach exactly
    // kMaxSubInfDepth levels.
    if (request.depth > kMaxSubInfDepth) {
        log.Error("..Sub-INF %s would run %u levels below the master script; at most %u are allowed. "
                  "Not running it",
                  request.path.c_str(), static_cast<unsigned>(request.depth),
                  static_cast<unsigned>(kMaxSubInfDepth));
        return true;
    }
    const std::string identity = VnScriptIdentity(request.path);
    // The lineage holds the parent and every script above it, so a script that names itself or any
    // of its ancestors is refused.
    for (const std::string& above : request.lineage)
        if (SameText(above, identity)) {
            log.Error("..Sub-INF %s is already running above this script, so it would run again and again. "
                      "Not running it",
                      request.path.c_str());
            return true;
        }
    return false;
}

// An installation never skips a script it names: where a user could create the missing file, the next
// run would carry out theirs. An uninstallation goes on past a script already gone, never past one
// refused where it lies.
DWORD NotCreated(const CLogger& log, const VnSubInfRequest& request, DWORD error)
{
    if ((request.installType & VN_INSTALL) || error == ERROR_ACCESS_DENIED) {
        log.Error("..Could not create an instance of CInfFile for infpath: %s. Error: %lu. %s",
                  request.path.c_str(), error,
                  (request.installType & VN_INSTALL) ? "The line fails"
                                                     : "The uninstallation is not complete");
        return VNINF_FAILURE;
    }
    log.Warning("..WARNING!. Could not create an instance of CInfFile for infpath: %s. Skipping this "
                "(un)installation...",
                request.path.c_str());
    return VNINF_SUCCESS;
}

} // namespace

std::string VnSubInfPath(VnSubInfForm form, bool installing, std::string_view workingFolder,
                         std::string_view key, std::string_view destination)
{
    // An uninstallation uses the destination exactly as given, with no folder joined.
    if (!installing)
        return std::string(destination);
    if (form == VnSubInfForm::RunInf)
        return VnPath::Join(workingFolder, key);
    // Only "runinfasync" lets the destination be empty: the key stands alone then.
    if (destination.empty())
        return std::string(key);
    // A destination equal to the key, in any case, stands for the working folder: destination and
    // key "a.inf" give the working folder joined with a.inf, while destination "Apps" gives Apps
    // joined with a.inf.
    return VnPath::Join(SameText(destination, key) ? workingFolder : destination, key);
}

bool VnSubInfFailed(DWORD installType, DWORD childResult)
{
    // Only an installation can fail through a child, and a child that asks for a reboot counts as
    // success.
    return (installType & VN_INSTALL) && childResult != VNINF_SUCCESS && childResult != VNINF_REBOOT_REQUIRED;
}

std::string VnScriptIdentity(const std::string& path)
{
    // The first call gives the size with the terminating zero and the second the length without
    // it: a path needing 20 gives 19. A zero, or a length that no longer fits, falls back to the
    // path as written.
    DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::string full(needed, '\0');
    DWORD length = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    return full;
}

VnSubInfRequest CInfFile::_MakeSubInfRequest(VnSubInfForm form, const char* key, const char* value,
                                             DWORD installType)
{
    VnSubInfRequest request;
    request.path = VnSubInfPath(form, (installType & VN_INSTALL) != 0, m_workingFolder, key ? key : "",
                                value ? value : "");
    request.installType = installType;
    request.appId = m_appId;
    request.copyToTemp = form == VnSubInfForm::RunInf2;
    request.cleanup = m_cleanup;
    request.range = VnProgress::NextSubInf(m_progress);
    request.ldFlag = m_config.ldFlag ? 1 : 0;
    // The child reports progress only when this script gives its sub-scripts a share of its range.
    request.progressCallback = m_progress.subInfShare != 0 ? m_progressCallback : nullptr;
    request.rebootCallback = m_rebootCallback;
    // The lineage is this script's chain plus this script; the depth is one more than its own.
    request.lineage = _SubInfLineage();
    request.depth = m_subInfDepth + 1;
    request.create = _SubInfCreator();
    return request;
}

std::vector<std::string> CInfFile::_SubInfLineage() const
{
    std::vector<std::string> lineage = m_subInfLineage;
    lineage.push_back(VnScriptIdentity(VnPath::Join(m_workingFolder, m_infName)));
    return lineage;
}

DWORD CInfFile::_RunSubInf(const CLogger& log, const VnSubInfRequest& request, bool* created,
                           std::vector<std::string>& installed, CVnRunJournal& journal)
{
    *created = false;
    // Refused before anything is created, so created stays false.
    if (NestingRefused(log, request))
        return VNINF_FAILURE;
    CVnPtr<CInfFile> child;
    BOOL made = request.create
                    ? request.create(request, child.Put())
                    : ::CreateInfFile(request.path.c_str(), request.installType, request.appId.c_str(),
                                      request.copyToTemp, request.cleanup.Get(), request.range.start,
                                      request.range.end, TRUE, request.ldFlag, request.progressCallback,
                                      request.rebootCallback, child.Put());
    if (!made)
        return NotCreated(log, request, GetLastError());
    *created = true;
    // The child's lineage gains its own identity, so the scripts it names are checked against it
    // as well.
    child->m_subInfLineage = request.lineage;
    child->m_subInfLineage.push_back(VnScriptIdentity(request.path));
    child->m_subInfDepth = request.depth;
    const DWORD result = child->Run(request.installType);
    // Installed items are taken whatever the result, the journal only when the child did not fail
    // an installation.
    installed = child->InstalledItems();
    if (!VnSubInfFailed(request.installType, result))
        journal = child->m_journal;
    return result;
}
