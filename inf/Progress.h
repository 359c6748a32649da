#pragma once
#include "inf/InfFile.h"

#include <windows.h>

// How a script's progress range is divided: one share per main-section command, inside a "setup"
// command one step per file operation, inside "runinf"/"runinf2" one range per sub-INF.
namespace VnProgress {

// floor((end - start) / lines); an empty or missing section counts as one line.
DWORD CommandIncrement(DWORD start, DWORD end, LONG lines);
// position + step, never past limit.
DWORD Advance(DWORD position, DWORD step, DWORD limit);
// The end of the current command's share: position + increment, never past the script's end.
DWORD CommandLimit(const VnInfProgress& progress);

struct Range
{
    DWORD start;
    DWORD end;
};

// Before the sub-INFs of one command: each of the `lines` sub-INFs gets floor(increment / lines).
void BeginSubInfs(VnInfProgress& progress, LONG lines);
// The range of the next sub-INF, [cursor, cursor + share]; the cursor moves on by that share.
Range NextSubInf(VnInfProgress& progress);

// The file position of a "setup" command's queue is process-wide: it starts at the command's
// position, and each file operation of a sub-queue of `files` operations moves it by
// floor(increment / files), never past the command's share. Advance returns the new position.
void BeginFileQueue(const VnInfProgress& progress);
DWORD AdvanceFile(const VnInfProgress& progress, DWORD files);

} // namespace VnProgress
