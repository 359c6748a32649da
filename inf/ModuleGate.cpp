/*
 * Gates the modules that script lines name, by signature and by who may write their folders.
 * HoldScriptModule opens the file into a CHeldFile, refuses a path behind a link, and runs the
 * replaceable check g_check through that handle. HoldGatedModule adds VnJudgePath. When others can
 * write the module's folder, it copies the held file into a new randomly named protected folder
 * under the working folder, brings along the sibling DLLs that pass their own check, then holds
 * and checks the copy so the caller uses it. The Hold functions and RefuseWritableFolder turn
 * every refusal into ERROR_ACCESS_DENIED and log the reason.
 */
#include "inf/ModuleGate.h"

#include "platform/FileReplace.h"
#include "platform/FolderSecurity.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/PathLinks.h"
#include "platform/ProcessSettings.h"
#include "platform/SecureRandom.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"
#include "trust/VnValidateModule.h"
#include "platform/StepClock.h"

#include <atomic>
#include <cstdio>

namespace {

// The exchange in SetScriptModuleCheck and the load in ValidateScriptModule are each atomic, so a
// test swapping the check while another thread reads it never sees a torn pointer.
std::atomic<ScriptModuleCheck> g_check{VnValidateOpenModule};

bool IsMissing(DWORD error)
{
    // A missing folder above the file counts as the file not being present, just as a missing file
    // does.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A new folder of the copy's own, made with the protected list of the engine's folders, so that its
// neighbours are nobody's but the engine's, and nothing of the product it came with is overwritten.
DWORD CopyIntoWorkingFolder(HANDLE from, const std::string& copyFolder, std::string_view name,
                            std::string& copy)
{
    DWORD random = 0;
    if (!VnSecureRandom(&random, sizeof(random)))
        return VnLastErrorOr(ERROR_CANNOT_MAKE);
    char folderName[24] = {};
    // The random value is printed as eight hex digits: 0x1a2b gives "vnmodule00001a2b", 16
    // characters, which fits the buffer.
    snprintf(folderName, sizeof(folderName), "vnmodule%08lx", static_cast<unsigned long>(random));
    const std::string folder = VnPath::Join(copyFolder, folderName);
    // A nonzero error from making the folder is returned unchanged, and no copy is attempted.
    if (const DWORD error = VnCreateProtectedFolder(folder, VnFolderReaders::None))
        return error;
    copy = VnPath::Join(folder, name);
    // The copy is read through the handle that was checked, not by path, so its bytes are the ones
    // that passed.
    return VnCopyHeldFile(from, copy);
}

bool IsLibraryName(const std::string& name)
{
    // A search for "*.dll" also matches long names through their short ones ("x.dll_old").
    return name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".dll") == 0;
}

// The libraries shipped beside a module, which it looks for in its own folder first: each is held,
// checked as the module was, and copied through that handle beside the copy, so that the copy finds
// them there. One that does not pass stays behind; the copy then finds only what the system folder and
// PATH's administrators' folders hold, never what others put beside the original.
DWORD CopySiblingLibraries(const CLogger& log, const std::string& module, const std::string& copyFolder)
{
    const std::string folder(VnPath::Parent(module));
    const std::string own(VnPath::FileName(module));
    WIN32_FIND_DATAA found{};
    CFindHandle search(FindFirstFileA(VnPath::Join(folder, "*.dll").c_str(), &found));
    if (!search)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : VnLastErrorOr(ERROR_CANT_ACCESS_FILE);
    do {
        const std::string name = found.cFileName;
        // Folders and reparse points are never copied, and neither is the module itself, which its
        // caller copies separately.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !IsLibraryName(name) || lstrcmpiA(name.c_str(), own.c_str()) == 0)
            continue;
        const std::string sibling = VnPath::Join(folder, name);
        CHeldFile held;
        // With checks off, HoldScriptModule can return success without a handle. Such a sibling is
        // skipped because the copy needs the handle.
        if (HoldScriptModule(log, sibling.c_str(), held) != ERROR_SUCCESS || !held.IsHeld()) {
            log.Warning("..%s is not copied beside the copy of %s: it did not pass the check",
                        sibling.c_str(), module.c_str());
            continue;
        }
        if (const DWORD error = VnCopyHeldFile(held.Handle(), VnPath::Join(copyFolder, name))) {
            log.Error("..Could not copy %s into %s. Error: %d", sibling.c_str(), copyFolder.c_str(),
                      static_cast<int>(error));
            // A failed check only leaves a sibling behind, but a failed copy stops the whole
            // module.
            return error;
        }
        log.Detail("..%s is copied beside the copy of %s", sibling.c_str(), module.c_str());
    } while (FindNextFileA(search.Get(), &found));
    return ERROR_SUCCESS;
}

// The copy is what will be used, so it is what is held and checked: its folder, and its signature
// through the handle that holds it.
DWORD HoldCopy(const CLogger& log, const std::string& copy, CHeldFile& held)
{
    if (const DWORD error = held.Open(VnToWide(copy, CP_THREAD_ACP))) {
        log.Error("..Could not hold the copy %s. Error: %d", copy.c_str(), static_cast<int>(error));
        // Any failure to open the copy is reported as a refusal, whatever the underlying error.
        return ERROR_ACCESS_DENIED;
    }
    if (const CVnVerdict verdict = VnJudgePath(copy); !verdict.Allowed()) {
        log.Error("..The copy %s is refused: others than administrators can write %s", copy.c_str(),
                  verdict.Text().c_str());
        return ERROR_ACCESS_DENIED;
    }
    // ValidateScriptModule returns nonzero on refusal, so a true result here means the copy failed
    // its signature check.
    if (ScriptModuleChecksEnabled() && ValidateScriptModule(log, held.Handle(), held.Path(), copy.c_str()))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

} // namespace

bool ScriptModuleChecksEnabled()
{
    // Checks apply only when both hold: the run is not a factory preparation, and signature
    // verification is on.
    return !(VnProcessSettings().RunMode & RUNMODE_FACTORY_PREP) && VnProcessSettings().VerifySignatures;
}

ScriptModuleCheck SetScriptModuleCheck(ScriptModuleCheck check)
{
    return g_check.exchange(check ? check : VnValidateOpenModule);
}

DWORD ValidateScriptModule(const CLogger& log, HANDLE file, const std::wstring& checked, const char* shown)
{
    CVnStepScope checking(VnStep::Checking);
    // A path that cannot be converted is never trusted.
    DWORD result =
        checked.empty() ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : g_check.load()(file, checked.c_str());
    if (result == ERROR_FILE_NOT_FOUND)
        log.Warning("VnValidateModule() failed. Error: %d - File '%s' is not present",
                    static_cast<int>(result), shown);
    else if (result != ERROR_SUCCESS)
        log.Warning("VnValidateModule() failed. Error: %d - Digital signature check failed for file '%s'",
                    static_cast<int>(result), shown);
    return result;
}

DWORD RefuseLinkedPath(const CLogger& log, const std::wstring& path, const char* shown)
{
    std::wstring link;
    if (VnCheckPathLevels(path.c_str(), true, &link) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    log.Warning("VnValidateModule() failed. Error: %d - File '%s' lies behind the link %s",
                static_cast<int>(ERROR_ACCESS_DENIED), shown, VnFromWide(link, CP_ACP).c_str());
    return ERROR_ACCESS_DENIED;
}

DWORD HoldScriptModule(const CLogger& log, const char* path, CHeldFile& held)
{
    const bool checks = ScriptModuleChecksEnabled();
    if (checks)
        log.Detail("..Checking digital signature of %s", path);
    const std::wstring wide = VnToWide(path, CP_THREAD_ACP);
    // A path that cannot be converted is treated as a failed open with ERROR_INVALID_NAME.
    const DWORD opened = wide.empty() ? static_cast<DWORD>(ERROR_INVALID_NAME) : held.Open(wide);
    // With checks off, the open's outcome is ignored, and held may hold nothing.
    if (!checks)
        return ERROR_SUCCESS;
    if (IsMissing(opened)) {
        log.Warning("VnValidateModule() failed. Error: %d - File '%s' is not present",
                    static_cast<int>(ERROR_FILE_NOT_FOUND), path);
        return ERROR_ACCESS_DENIED;
    }
    // Any other open failure, such as the file being held for writing, is a refusal.
    if (opened != ERROR_SUCCESS) {
        log.Warning("..Could not hold %s for its signature check. Error: %d", path, static_cast<int>(opened));
        return ERROR_ACCESS_DENIED;
    }
    // The link check runs only after the open succeeds, while the file is held.
    if (RefuseLinkedPath(log, wide, path) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    return ValidateScriptModule(log, held.Handle(), wide, path) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : static_cast<DWORD>(ERROR_ACCESS_DENIED);
}

DWORD HoldGatedModule(const CLogger& log, const char* path, const std::string& copyFolder, CHeldFile& held,
                      std::string& used)
{
    CVnStepScope checking(VnStep::Checking);
    used = path;
    if (HoldScriptModule(log, path, held) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    const CVnVerdict verdict = VnJudgePath(path);
    if (verdict.Allowed())
        return ERROR_SUCCESS;
    const std::string writable = verdict.Text();
    // Without a working folder there is nowhere to copy to, and without a handle there is nothing
    // to copy from.
    if (copyFolder.empty() || !held.IsHeld()) {
        log.Error("..%s is refused: others than administrators can write %s, and it would load what they "
                  "put beside it",
                  path, writable.c_str());
        held.Release();
        return ERROR_ACCESS_DENIED;
    }
    log.Warning("..Others than administrators can write %s: %s is used from a copy in %s", writable.c_str(),
                path, copyFolder.c_str());
    std::string full, copy;
    // The full path gives the module's real folder for the sibling search and the file name for
    // the copy.
    DWORD copied = VnPath::Full(path, full) ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
    if (copied == ERROR_SUCCESS)
        copied = CopyIntoWorkingFolder(held.Handle(), copyFolder, VnPath::FileName(full), copy);
    // The original is released whether or not the copy succeeded. After a successful copy, held is
    // reused for the copy.
    held.Release();
    if (copied != ERROR_SUCCESS) {
        log.Error("..Could not copy %s into %s. Error: %d", path, copyFolder.c_str(),
                  static_cast<int>(copied));
        return ERROR_ACCESS_DENIED;
    }
    // The copy's parent is the new vnmodule folder, so the siblings land beside the copy.
    if (CopySiblingLibraries(log, full, std::string(VnPath::Parent(copy))) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    if (HoldCopy(log, copy, held) != ERROR_SUCCESS) {
        held.Release();
        return ERROR_ACCESS_DENIED;
    }
    // used changes only here. On any refusal after the first assignment it still names path.
    used = copy;
    return ERROR_SUCCESS;
}

DWORD RefuseWritableFolder(const CLogger& log, const std::string& path, const char* what)
{
    const CVnVerdict verdict = VnJudgePath(path);
    if (verdict.Allowed())
        return ERROR_SUCCESS;
    log.Error("..%s is refused as %s: others than administrators can write %s, and it would load what they "
              "put beside it",
              path.c_str(), what, verdict.Text().c_str());
    return ERROR_ACCESS_DENIED;
}
