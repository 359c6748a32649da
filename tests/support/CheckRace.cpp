/*
 * Records what a signature-check callback manages to do to the file it is asked about while the
 * engine holds it: whether a fresh open by path reaches the same file as the handle, and the error
 * codes of writing, renaming and deleting it. RacingCheck fills one process-wide CheckRace and
 * always returns ERROR_SUCCESS, so the check itself passes; ExpectTheFileWasHeld then asserts that
 * each change met a sharing violation, and ForgetRace clears the record between tests.
 */
#include "support/CheckRace.h"

#include "platform/Handles.h"

#include <gtest/gtest.h>

namespace VnTest {
namespace {

bool SameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first = {};
    BY_HANDLE_FILE_INFORMATION second = {};
    // Two handles name the same file when volume serial and both halves of the file index match; a
    // failed query on either handle gives false.
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

DWORD ErrorOf(BOOL done)
{
    return done ? ERROR_SUCCESS : GetLastError();
}

} // namespace

CheckRace& LastRace()
{
    static CheckRace race;
    return race;
}

void ForgetRace()
{
    LastRace() = CheckRace();
}

DWORD RacingCheck(HANDLE file, const wchar_t* path)
{
    CheckRace& race = LastRace();
    ++race.checks;
    race.told = path;
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Every share mode is granted so that this open conflicts only with what the engine's own
    // handle denies.
    CHandle named(CreateFileW(path, FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    race.sameFile = named && SameFile(named.Get(), file);
    CHandle writer(CreateFileW(path, GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    race.write = writer ? ERROR_SUCCESS : GetLastError();
    const std::wstring aside = std::wstring(path) + L".aside";
    race.rename = ErrorOf(MoveFileExW(path, aside.c_str(), MOVEFILE_REPLACE_EXISTING));
    // The rename is undone so that the delete attempt below acts on the same path.
    if (race.rename == ERROR_SUCCESS)
        MoveFileExW(aside.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    race.remove = ErrorOf(DeleteFileW(path));
    return ERROR_SUCCESS;
}

void ExpectTheFileWasHeld(const CheckRace& race)
{
    EXPECT_TRUE(race.sameFile) << "the check reads the file it is told about";
    EXPECT_EQ(race.write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(race.rename, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(race.remove, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

} // namespace VnTest
