/*
 * Reads and edits the Session Manager's queue of file operations that run at restart, and answers
 * whether a path appears in it. VnQueuedRestartOperations reads both queue values from the 64-bit
 * view as REG_MULTI_SZ lists and pairs their strings into operations; VnWithdrawRestartOperation
 * rewrites only the first value. One process-wide CQueueReading, guarded by its mutex, is shared
 * by CVnRestartQueueRun, VnRestartQueueHolds and VnNoteRestartOperation. While any run lives, the
 * first lookup reads the queue once into a case-folded set, later notes are added to that set, and
 * the last run to end clears it. CVnRestartQueueWatch chains one watcher per thread, so notes also
 * reach the innermost watcher.
 */
#include "platform/RestartQueue.h"

#include "platform/Handles.h"
#include "platform/StepClock.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kQueueValues[] = {L"PendingFileRenameOperations", L"PendingFileRenameOperations2"};

std::wstring WithoutNtPrefix(std::wstring path)
{
    // "!" marks a destination that may be replaced.
    if (!path.empty() && path.front() == L'!')
        path.erase(0, 1);
    if (path.rfind(L"\\??\\", 0) == 0)
        path.erase(0, 4);
    return path;
}

std::vector<std::wstring> ReadMultiString(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return {};
    // Two spare characters: the value may lack its terminators.
    std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
    // bytes is still the size from the first query; a value that grew in between makes this read
    // fail, and the result is an empty list.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings;
    const size_t length = bytes / sizeof(wchar_t);
    // Each c_str() read stops at the next zero, which the zero-filled spare characters guarantee.
    // For L"a\0b\0\0" (5 characters) the steps are at 0 "a", at 2 "b", at 4 "", then stop at 5.
    for (size_t at = 0; at < length;) {
        std::wstring item(data.c_str() + at);
        at += item.size() + 1;
        strings.push_back(std::move(item));
    }
    return strings;
}

// The key of a path in the index: the restart's rename pass matches names regardless of case.
std::wstring Folded(std::wstring path)
{
    // Upper-casing both the indexed paths and the looked-up paths makes the set lookup ignore
    // case: "c:\a.dll" and "C:\A.DLL" fold to one key.
    if (!path.empty())
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// MoveFileEx queues full paths; the index holds them the same way.
std::wstring FullPath(const std::wstring& path)
{
    if (path.empty())
        return path;
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // A failed call (0), or a path that needs MAX_PATH or more characters (the return is then the
    // size needed), keeps the path as given.
    return length == 0 || length >= MAX_PATH ? path : std::wstring(full, length);
}

struct CQueueReading
{
    std::mutex lock;
    // The number of CVnRestartQueueRun objects alive in the process.
    int runs = 0;
    // Whether names has been filled since the last reset.
    bool read = false;
    std::unordered_set<std::wstring> names;
    VnRestartQueueReader reader = VnQueuedRestartOperations;

    void Index(const VnRestartOperation& operation)
    {
        // An empty destination, which means a deletion, adds nothing, so the index never holds an
        // empty key.
        for (const std::wstring* path : {&operation.source, &operation.destination})
            if (!path->empty())
                names.insert(Folded(*path));
    }
};

CQueueReading& Reading()
{
    // A function-local static is built on first use and is initialized once even when first calls
    // come at the same time.
    static CQueueReading reading;
    return reading;
}

} // namespace

std::vector<VnRestartOperation> VnParseRestartOperations(const std::vector<std::wstring>& strings)
{
    std::vector<VnRestartOperation> operations;
    // The list terminator's empty string is the odd one out and is dropped: {"a","b",""} gives one
    // operation.
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        operations.push_back({WithoutNtPrefix(strings[i]), WithoutNtPrefix(strings[i + 1])});
    return operations;
}

std::vector<VnRestartOperation> VnQueuedRestartOperations()
{
    CHKey key;
    // A key that cannot be opened gives an empty queue, not an error.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) !=
        ERROR_SUCCESS)
        return {};
    std::vector<VnRestartOperation> queue;
    for (const wchar_t* name : kQueueValues) {
        std::vector<VnRestartOperation> part = VnParseRestartOperations(ReadMultiString(key.Get(), name));
        queue.insert(queue.end(), part.begin(), part.end());
    }
    return queue;
}

namespace {

bool Names(const std::wstring& queued, const std::wstring& path)
{
    const std::wstring plain = WithoutNtPrefix(queued);
    return !plain.empty() && _wcsicmp(plain.c_str(), path.c_str()) == 0;
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L'\\');
    // A path without a backslash gives an empty folder, so two bare names count as being in the
    // same folder.
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

DWORD WriteMultiString(HKEY key, const wchar_t* name, const std::vector<std::wstring>& strings)
{
    std::wstring data;
    for (const std::wstring& item : strings)
        data.append(item).push_back(L'\0');
    data.push_back(L'\0');
    return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

} // namespace

unsigned long VnWithdrawRestartOperation(const std::wstring& path)
{
    CHKey key;
    if (const LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0,
                                            KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put()))
        return static_cast<DWORD>(error);
    // Only the first queue value is rewritten; an operation in PendingFileRenameOperations2 is
    // never withdrawn.
    const wchar_t* const name = kQueueValues[0];
    std::vector<std::wstring> strings = ReadMultiString(key.Get(), name);
    // The list's own terminator reads as one empty string more than the pairs hold.
    if (strings.size() % 2 == 1 && strings.back().empty())
        strings.pop_back();
    // Walks the pairs from the end so that the last operation naming path is the one taken; with 3
    // pairs the order is 2, 1, 0, and pair-- > 0 stops the unsigned index after 0.
    for (size_t pair = strings.size() / 2; pair-- > 0;) {
        const std::wstring& source = strings[2 * pair];
        if (!Names(source, path) && !Names(strings[2 * pair + 1], path))
            continue;
        // Copied before the erase, which invalidates source.
        const std::wstring withdrawn = WithoutNtPrefix(source);
        strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(2 * pair),
                      strings.begin() + static_cast<std::ptrdiff_t>(2 * pair + 2));
        // A list left empty is deleted rather than written as a lone terminator.
        const DWORD error = strings.empty() ? static_cast<DWORD>(RegDeleteValueW(key.Get(), name))
                                            : WriteMultiString(key.Get(), name, strings);
        // A copy's new bytes wait in a file of SetupAPI's own naming beside the target.
        if (error == ERROR_SUCCESS && _wcsicmp(withdrawn.c_str(), path.c_str()) != 0 &&
            _wcsicmp(FolderOf(withdrawn).c_str(), FolderOf(path).c_str()) == 0)
            DeleteFileW(withdrawn.c_str());
        // At most one operation is withdrawn per call.
        return error;
    }
    return ERROR_NOT_FOUND;
}

bool VnRestartQueueNames(const std::vector<VnRestartOperation>& queue, const std::wstring& path)
{
    const auto same = [&](const std::wstring& queued) {
        // Compares whole paths while ignoring case; unlike Names, it expects entries already
        // stripped of their prefixes.
        return !queued.empty() && _wcsicmp(queued.c_str(), path.c_str()) == 0;
    };
    for (const VnRestartOperation& operation : queue)
        if (same(operation.source) || same(operation.destination))
            return true;
    return false;
}

CVnRestartQueueRun::CVnRestartQueueRun()
{
    CQueueReading& reading = Reading();
    std::lock_guard<std::mutex> hold(reading.lock);
    ++reading.runs;
}

CVnRestartQueueRun::~CVnRestartQueueRun()
{
    CQueueReading& reading = Reading();
    std::lock_guard<std::mutex> hold(reading.lock);
    // Only the last run to end drops the reading, so the next run reads the queue afresh.
    if (--reading.runs > 0)
        return;
    reading.read = false;
    reading.names.clear();
}

bool VnRestartQueueHolds(const std::wstring& path)
{
    CVnStepScope checking(VnStep::Checking);
    CQueueReading& reading = Reading();
    std::lock_guard<std::mutex> hold(reading.lock);
    // With no run alive, each lookup calls reader and scans the whole result; nothing is cached.
    if (reading.runs == 0)
        return VnRestartQueueNames(reading.reader(), path);
    // Taken at the first lookup under a run, while lock is held, so lookups that start at the same
    // time still read the queue only once.
    if (!reading.read) {
        for (const VnRestartOperation& operation : reading.reader())
            reading.Index(operation);
        reading.read = true;
    }
    // path is folded but not expanded, so it matches only when the caller passes it in the same
    // full form the index holds.
    return !path.empty() && reading.names.count(Folded(path)) != 0;
}

namespace {
thread_local CVnRestartQueueWatch* t_watch = nullptr;
} // namespace

// Makes this watch the thread's innermost one, keeping the previous innermost one in m_outer.
CVnRestartQueueWatch::CVnRestartQueueWatch() : m_outer(std::exchange(t_watch, this)) {}

CVnRestartQueueWatch::~CVnRestartQueueWatch()
{
    // Restores the outer watch, so watches on one thread must end in the reverse order they began,
    // as scoped objects do.
    t_watch = m_outer;
}

void VnNoteRestartOperation(const std::wstring& source, const std::wstring& destination)
{
    // Only the innermost watch of this thread records the operation; outer watches do not see it.
    if (t_watch)
        t_watch->m_queued.push_back({source, destination});
    CQueueReading& reading = Reading();
    std::lock_guard<std::mutex> hold(reading.lock);
    // Before the first lookup there is nothing to keep current: the reading will include it.
    if (reading.read)
        reading.Index({FullPath(source), FullPath(destination)});
}

VnRestartQueueReader VnSetRestartQueueReader(VnRestartQueueReader reader)
{
    CQueueReading& reading = Reading();
    std::lock_guard<std::mutex> hold(reading.lock);
    // Hands back the previous reader so a test can restore it; a reading already taken stays as it
    // is.
    return std::exchange(reading.reader, reader);
}
