// Drives the file primitives from outside a test process, for restart tests:
//   fileprobe hold PATH...           keeps the files open without FILE_SHARE_DELETE until killed
//   fileprobe replace SOURCE TARGET  MoveFileOnRestart(SOURCE, TARGET, move)
//   fileprobe deltree FOLDER         DeleteDirectoryTree(FOLDER, recursive)
// Exits 0 when the primitive reported success, 1 when it failed, 2 on bad arguments.
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int Hold(int count, char** paths)
{
    std::vector<CHandle> held;
    for (int i = 0; i < count; ++i) {
        held.emplace_back(
            CreateFileA(paths[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!held.back()) {
            std::printf("cannot open %s: %lu\n", paths[i], GetLastError());
            return 1;
        }
    }
    std::printf("held\n");
    std::fflush(stdout);
    // A restart ends the wait; the limit only keeps a forgotten probe from living on.
    Sleep(10 * 60 * 1000);
    return 0;
}

int Report(BOOL result)
{
    std::printf("result %d\n", result);
    return result ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && !std::strcmp(argv[1], "hold"))
        return Hold(argc - 2, argv + 2);
    if (argc == 4 && !std::strcmp(argv[1], "replace"))
        return Report(MoveFileOnRestart(argv[2], argv[3], TRUE));
    if (argc == 3 && !std::strcmp(argv[1], "deltree"))
        return Report(DeleteDirectoryTree(argv[2], TRUE));
    std::printf("usage: fileprobe hold PATH... | replace SOURCE TARGET | deltree FOLDER\n");
    return 2;
}
