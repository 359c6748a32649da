#pragma once
#include <string>

// The system's regsvr32.exe by its full path: a bare name would be looked for in the current folder
// and the engine's own. native: the one in 64-bit Windows' own system folder, which this 32-bit
// program reaches as "<Windows>\Sysnative" (a 64-bit module registers only there); otherwise the
// system folder's, which 64-bit Windows redirects to its 32-bit one. False when the folder is unknown.
bool VnRegsvr32Path(bool native, std::string& path);
