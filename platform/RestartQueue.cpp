#include "platform/RestartQueue.h"

#include "platform/Handles.h"

#include <windows.h>

#include <cwchar>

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
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings;
    const size_t length = bytes / sizeof(wchar_t);
    for (size_t at = 0; at < length;) {
        std::wstring item(data.c_str() + at);
        at += item.size() + 1;
        strings.push_back(std::move(item));
    }
    return strings;
}

} // namespace

std::vector<VnRestartOperation> VnParseRestartOperations(const std::vector<std::wstring>& strings)
{
    std::vector<VnRestartOperation> operations;
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        operations.push_back({WithoutNtPrefix(strings[i]), WithoutNtPrefix(strings[i + 1])});
    return operations;
}

std::vector<VnRestartOperation> VnQueuedRestartOperations()
{
    CHKey key;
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

bool VnRestartQueueNames(const std::vector<VnRestartOperation>& queue, const std::wstring& path)
{
    const auto same = [&](const std::wstring& queued) {
        return !queued.empty() && _wcsicmp(queued.c_str(), path.c_str()) == 0;
    };
    for (const VnRestartOperation& operation : queue)
        if (same(operation.source) || same(operation.destination))
            return true;
    return false;
}
