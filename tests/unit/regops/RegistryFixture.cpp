#include "RegistryFixture.h"

#include "platform/RegValue.h"
#include "platform/RegistryLink.h"
#include "platform/TextConvert.h"

namespace VnRegTest {

namespace {

// RegDeleteTree would follow the links that the tests leave below the key.
void RemoveTestKey(REGSAM view)
{
    CHKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, REG_OPTION_OPEN_LINK,
                      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, key.Put()) != ERROR_SUCCESS)
        return;
    if (!VnIsRegistryLink(key.Get())) {
        ASSERT_EQ(VnDeleteSubkeysNoFollow(key.Get(), view), ERROR_SUCCESS);
    }
    ASSERT_EQ(VnDeleteOpenKey(key.Get()), ERROR_SUCCESS);
}

} // namespace

void RemoveTestKeys()
{
    RemoveTestKey(KEY_WOW64_32KEY);
    RemoveTestKey(KEY_WOW64_64KEY);
}

void WriteValue(REGSAM view, const std::string& path, const char* name, DWORD type,
                const std::vector<BYTE>& data)
{
    CHKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              key.Put(), nullptr),
              ERROR_SUCCESS)
        << path;
    ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

void WriteString(REGSAM view, const std::string& path, const char* name, const std::string& text)
{
    WriteValue(view, path, name, REG_SZ, std::vector<BYTE>(text.c_str(), text.c_str() + text.size() + 1));
}

std::optional<std::vector<BYTE>> ReadValue(REGSAM view, const std::string& path, const char* name,
                                           DWORD* type)
{
    CHKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.Put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key.Get(), name, nullptr, type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<std::string> ReadString(REGSAM view, const std::string& path, const char* name)
{
    std::optional<std::vector<BYTE>> data = ReadValue(view, path, name);
    if (!data)
        return std::nullopt;
    std::string text(data->begin(), data->end());
    return text.substr(0, text.find('\0'));
}

bool KeyExists(REGSAM view, const std::string& path)
{
    CHKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.Put()) == ERROR_SUCCESS;
}

bool LinkExists(REGSAM view, const std::string& path)
{
    CHKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | view,
                         key.Put()) == ERROR_SUCCESS &&
           VnIsRegistryLink(key.Get());
}

LONG ReadScrambled(DWORD options, const char* name, DWORD* type, std::vector<BYTE>* data)
{
    DWORD size = 0;
    LONG result = VnRegReadValue(HKEY_LOCAL_MACHINE, kKey, name, type, nullptr, &size, options);
    if (result != ERROR_SUCCESS)
        return result;
    data->assign(size, 0);
    result = VnRegReadValue(HKEY_LOCAL_MACHINE, kKey, name, type, data->data(), &size, options);
    data->resize(size);
    return result;
}

std::wstring NativePath(REGSAM view, const std::string& path)
{
    std::string native = "\\registry\\machine\\" + path;
    // The 32-bit view of Software is its Wow6432Node.
    if (view == KEY_WOW64_32KEY && path.rfind("Software\\", 0) == 0)
        native = "\\registry\\machine\\Software\\Wow6432Node\\" + path.substr(9);
    return VnToWide(native, CP_ACP);
}

} // namespace VnRegTest
