// The bare SetupAPI file queue, as a product would call it without the engine: one install section
// of a script, the default queue callback without a user interface, and the copy flags given.
// Usage: bench_setup_queue.exe SCRIPT SECTION SOURCE_FOLDER COPY_FLAGS   (exit code: the Win32 error)
#include <windows.h>

#include <setupapi.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5)
        return ERROR_INVALID_PARAMETER;
    HINF inf = SetupOpenInfFileA(argv[1], nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    PVOID context =
        SetupInitDefaultQueueCallbackEx(nullptr, static_cast<HWND>(INVALID_HANDLE_VALUE), 0, 0, nullptr);
    const UINT copyFlags = static_cast<UINT>(strtoul(argv[4], nullptr, 0));
    const BOOL done =
        SetupInstallFromInfSectionA(nullptr, inf, argv[2], SPINST_FILES, nullptr, argv[3], copyFlags,
                                    SetupDefaultQueueCallbackA, context, nullptr, nullptr);
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    SetupTermDefaultQueueCallback(context);
    SetupCloseInfFile(inf);
    return static_cast<int>(error);
}
