#pragma once
#include "inf/InfFile.h"
#include "inf/Progress.h"
#include "platform/Handles.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// The three commands that run nested scripts.
enum class VnSubInfForm
{
    RunInf,  // "runinf": a copy the parent's working folder holds, opened in place
    RunInf2, // "runinf2": destination\key, copied to a private folder of its own
    Async,   // "runinfasync": as "runinf2", opened in place, each on a thread of its own
};

// How deep scripts may nest below the master script. Deeper nesting means a chain of scripts that
// keeps naming scripts (often itself again under another path); it fails instead of running until
// the stack or the threads run out.
constexpr DWORD kMaxSubInfDepth = 8;

// The script a sub-INF line names. Installing, the key is a file of the parent's working folder (or,
// for "runinf2" and "runinfasync", of the destination unless the destination repeats the key);
// uninstalling, the destination is the script's own path.
std::string VnSubInfPath(VnSubInfForm form, bool installing, std::string_view workingFolder,
                         std::string_view key, std::string_view destination);

// Everything a child script is created and run with: copies, so that a child on a thread of its own
// never reaches back into its parent.
struct VnSubInfRequest
{
    std::string path;
    DWORD installType = 0;
    std::string appId;
    BOOL copyToTemp = FALSE;
    CVnPtr<CCleanUp> cleanup;
    VnProgress::Range range{};
    BYTE ldFlag = 0;
    VnProgressCallback progressCallback = nullptr;
    VnRebootCallback rebootCallback = nullptr;
    // The scripts above the child (their full paths) and the child's depth below the master.
    std::vector<std::string> lineage;
    DWORD depth = 0;
    // The parent's way of creating children; empty for the engine's CreateInfFile.
    VnSubInfCreator create;
};

// A child's result makes its line fail only while installing, and only when it is neither success
// nor success with a restart.
bool VnSubInfFailed(DWORD installType, DWORD childResult);

// The full path of a script, for comparing it with the scripts above it.
std::string VnScriptIdentity(const std::string& path);

// One "runinfasync" line. The parent and the line's thread each hold a reference, so a thread that
// outlives the parent's wait never writes into a freed record.
struct VnAsyncJob : CVnRefCount
{
    std::string scriptName;
    std::string destination;
    DWORD installType = 0;
    // Where the line stands, for the failure report.
    std::string section;
    LONG line = -1;
    // The parent's log name and AppID: the thread writes its lines to the parent's log file.
    std::string logName;
    VnSubInfRequest request;
    // Keeps the progress DLL loaded while the thread may call its handlers.
    CModule handlerModule;
    // The child's result and installed items; read only once `done` is set.
    DWORD result = VNINF_SUCCESS;
    std::vector<std::string> installed;
    CVnRunJournal journal;
    std::atomic<bool> done{false};
};
