/*
 * Helpers shared by the file-command tests. They write and read text in the test folder, copy
 * fixture modules into the kit folder and hold files open. They also write setup.inf and open it
 * against the test's cleanup list, then read back cleanup kinds and queued restart operations.
 */
#include "CommandFixture.h"

#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "support/ScriptFile.h"

std::string VersionOf(const std::string& path)
{
    DWORD ignored = 0;
    // A size of zero means no version resource, which gives an empty result.
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return {};
    char text[64];
    // Each 32-bit half holds two 16-bit parts; MS 0x00020000 with LS 0 gives "2,0,0,0". At most 23
    // characters fit in the 64-byte buffer.
    wsprintfA(text, "%u,%u,%u,%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

CHandle HoldOpen(const std::string& path)
{
    // Sharing read and write but not delete makes moves, renames and deletes of the file fail
    // while the handle lives.
    CHandle handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(handle.Valid()) << path;
    return handle;
}

void CommandTest::SetUp()
{
    VnTest::ScriptFolderTest::SetUp();
    // Fails the test if the kit folder already exists.
    ASSERT_TRUE(CreateDirectoryA(Path("kit").c_str(), nullptr));
}

std::string CommandTest::WriteFile(const std::string& path, const std::string& text) const
{
    return VnTest::WriteTextFile(path, text);
}

std::string CommandTest::ReadText(const std::string& path) const
{
    // Shares delete too, so reading never blocks the code under test; "<missing>" lets a missing
    // file compare unequal to any expected text.
    CHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             0, nullptr));
    if (!file)
        return "<missing>";
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

void CommandTest::KitModule(const std::string& fixture, const std::string& name) const
{
    std::string source = VnTest::FixturePath(fixture);
    ASSERT_TRUE(CopyFileA(source.c_str(), Kit(name).c_str(), FALSE)) << source;
}

CVnPtr<CommandInf> CommandTest::Open(const std::string& script, DWORD installType)
{
    // Each call rewrites kit\\setup.inf with the version header added.
    std::string path = WriteFile(Kit("setup.inf"), VnTest::WithVersionHeader(script));
    CVnPtr<CommandInf> inf(new CommandInf());
    EXPECT_TRUE(VnTest::InitScript(*inf.Get(), path, installType, "{TEST-APP}", FALSE, m_cleanup.Get()));
    return inf;
}

std::string CommandTest::CleanupKind(const std::string& item) const
{
    char kind[64] = {};
    // Committed first so the profile read sees the entries written so far; a missing item reads as
    // the empty default.
    m_cleanup->Commit();
    GetPrivateProfileStringA("{TEST-APP}", item.c_str(), "", kind, sizeof(kind),
                             m_cleanup->WorkFile().c_str());
    return kind;
}

std::vector<CommandTest::Operation> CommandTest::QueuedOperations() const
{
    return VnTest::QueuedRestartOperationsUnder(m_root);
}
