// Drives the file primitives from outside a test process, for restart tests:
//   fileprobe hold PATH...           keeps the files open without FILE_SHARE_DELETE until killed
//   fileprobe replace SOURCE TARGET  MoveFileOnRestart(SOURCE, TARGET, move)
//   fileprobe deltree FOLDER         DeleteDirectoryTree(FOLDER, recursive)
//   fileprobe acl PATH               prints "protected" when the DACL is, then the SID of each allowed entry
// Exits 0 when the primitive reported success, 1 when it failed, 2 on bad arguments.
#include "platform/FilePrimitives.h"
#include "platform/Handles.h"

#include <aclapi.h>
#include <sddl.h>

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

int PrintAcl(const char* path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        std::printf("cannot read %s: %lu\n", path, error);
        return 1;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED))
        std::printf("protected\n");
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        char* sid = nullptr;
        if (GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
            std::printf("%s\n", sid);
            LocalFree(sid);
        }
    }
    LocalFree(descriptor);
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
    if (argc == 3 && !std::strcmp(argv[1], "acl"))
        return PrintAcl(argv[2]);
    std::printf("usage: fileprobe hold PATH... | replace SOURCE TARGET | deltree FOLDER | acl PATH\n");
    return 2;
}
