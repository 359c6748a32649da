#include "support/RestartQueue.h"

#include "platform/Handles.h"

namespace VnTest {
namespace {

std::string Narrow(const std::wstring& wide)
{
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

std::string WithoutNtPrefix(std::string path)
{
    if (!path.empty() && path[0] == '!')
        path.erase(0, 1);
    if (path.rfind("\\??\\", 0) == 0)
        path.erase(0, 4);
    return path;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::vector<std::wstring> ReadMultiString(HKEY key, const wchar_t* name)
{
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings;
    for (size_t at = 0; at < bytes / sizeof(wchar_t);) {
        std::wstring item(data.c_str() + at);
        strings.push_back(item);
        at += item.size() + 1;
    }
    return strings;
}

} // namespace

std::vector<RestartOperation> QueuedRestartOperationsUnder(const std::string& folder)
{
    CHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings = ReadMultiString(key.Get(), L"PendingFileRenameOperations");
    std::string prefix = folder + "\\";
    std::vector<RestartOperation> mine;
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        RestartOperation operation{WithoutNtPrefix(Narrow(strings[i])),
                                   WithoutNtPrefix(Narrow(strings[i + 1]))};
        if (StartsWithNoCase(operation.first, prefix) || StartsWithNoCase(operation.second, prefix))
            mine.push_back(operation);
    }
    return mine;
}

} // namespace VnTest
