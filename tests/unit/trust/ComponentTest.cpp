/*
 * Tests how the engine finds, checks and asks an external validation component. It covers the
 * component version parsed from registry text and the flags and answer bits that decide whether
 * the component vouches for a file. It also covers the loader's refusal of components that are
 * unsigned, wrongly signed, outside the folder the platform key names, or reached by overlong
 * paths. The fixture writes the platform key in the 32-bit registry view and removes it, with the
 * VN_GRDA_ variables, after each test. Loops over several setups call TearDown themselves between
 * cases.
 */
#include "TrustTestSupport.h"

#include "trust/ComponentLoader.h"
#include "trust/VnValidateModule.h"

#include <gtest/gtest.h>

namespace {

using VnTrust::ComponentVouchesFor;
using VnTrust::CreateValidationControl;
using VnTrust::ValidationControlHolder;

TEST(ComponentVersion, ReadsMajorAndMinorFromFifteenFourOn)
{
    // Text becomes major × 100 + minor, so 15.12 gives 1512 and 16.4 gives 1604. A leading space
    // is accepted, so 15.6 gives 1506. A third part, 16.0, 15.3, a lone number, letters, empty
    // text or an overflowing part all give 1504.
    const std::pair<const wchar_t*, DWORD> cases[] = {
        {L"15.4", 1504},       {L"15.5", 1505},          {L"15.12", 1512}, {L"16.4", 1604},
        {L"16.0", 1504},       {L"14.9", 1504},          {L"15", 1504},    {L"abc", 1504},
        {L"", 1504},           {L"15.4.7", 1504},        {L"15.3", 1504},  {L" 15.6", 1506},
        {L"99999999.5", 1504}, {L"15.4294967295", 1504},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(VnTrust::ComponentVersionFromText(text), version) << testing::Message() << text;
}

// The platform key of the protection platform in the 32-bit view, removed after each test.
class ComponentTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // KEY_WOW64_32KEY removes the key from the 32-bit view, where SetPlatform wrote it.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, VnTrust::kPlatformKey, KEY_WOW64_32KEY, 0);
        for (const char* name : {"VN_GRDA_OFFER", "VN_GRDA_STATUS", "VN_GRDA_TRUST", "VN_GRDA_FLAGS"})
            SetEnvironmentVariableA(name, nullptr);
    }
    void SetPlatform(const std::wstring& installDir, const wchar_t* version)
    {
        CHKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, VnTrust::kPlatformKey, 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        // szInstallDir32 names the folder the component is loaded from.
        SetString(key.Get(), L"szInstallDir32", installDir.c_str());
        if (version)
            SetString(key.Get(), L"hearth_version", version);
    }
    static void SetString(HKEY key, const wchar_t* name, const wchar_t* value)
    {
        // REG_SZ data size is in bytes and includes the wide terminator: (length + 1) × 2.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    // The component's answer for the next validation.
    static void Answer(DWORD status, DWORD trust)
    {
        SetEnvironmentVariableA("VN_GRDA_STATUS", std::to_string(status).c_str());
        SetEnvironmentVariableA("VN_GRDA_TRUST", std::to_string(trust).c_str());
    }
    static std::string FlagsReceived()
    {
        char flags[32] = {};
        // An unset variable leaves the buffer empty, so the result is an empty string.
        GetEnvironmentVariableA("VN_GRDA_FLAGS", flags, sizeof(flags));
        return flags;
    }
    std::wstring SignedComponentFolder() const
    {
        std::wstring path = TrustFixture(L"grda/vnxgrda.dll");
        // Dropping the /vnxgrda.dll suffix leaves the fixture folder holding the signed component.
        return path.substr(0, path.size() - wcslen(L"/vnxgrda.dll"));
    }
};

TEST_F(ComponentTest, NoPlatformKeyMeansNoComponent)
{
    ValidationControlHolder holder = CreateValidationControl();
    // Without the platform key no component is loaded: version 0, no control, and no file is
    // vouched for.
    EXPECT_EQ(holder.version, 0u);
    EXPECT_EQ(holder.control, nullptr);
    EXPECT_FALSE(ComponentVouchesFor(holder, L"C:\\any.dll"));
}

struct VouchCase
{
    const wchar_t* hearthVersion;
    DWORD status;
    DWORD trust;
    bool vouched;
};

TEST_F(ComponentTest, FlagsAndAnswerBitsFollowTheComponentVersion)
{
    const VouchCase cases[] = {
        {nullptr, 0x2, 0x1, true}, {nullptr, 0x2, 0x8, false},  {nullptr, 0x0, 0x1, false},
        {L"15.5", 0x2, 0x8, true}, {L"15.5", 0x2, 0x1, false},  {L"15.5", 0x1, 0x8, false},
        {L"16.0", 0x2, 0x1, true}, {L"15.12", 0xFF, 0x8, true},
    };
    // Below 1505 the component gets flag 0x4 and vouches when status has bit 0x2 and trust has bit
    // 0x1. From 1505 it gets 0x200 and needs trust bit 0x8 instead. With no hearth_version, and
    // with 16.0, which parses as 1504, the older rule applies. Status 0xFF contains bit 0x2.
    for (const VouchCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.hearthVersion ? c.hearthVersion : L"(none)") << " " << c.status << " " << c.trust);
        SetPlatform(SignedComponentFolder(), c.hearthVersion);
        // Makes sure no version value is present so the version falls back.
        if (!c.hearthVersion)
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, VnTrust::kPlatformKey, L"hearth_version");
        ValidationControlHolder holder = CreateValidationControl();
        ASSERT_NE(holder.control, nullptr);
        bool modern = holder.version >= 1505;
        Answer(c.status, c.trust);
        std::wstring file = PlainFixture(L"sample10.dll");
        EXPECT_EQ(ComponentVouchesFor(holder, file.c_str()), c.vouched);
        EXPECT_EQ(FlagsReceived(), modern ? "0x200" : "0x4");
        // Clears the key and the answers before the next case; gtest calls TearDown once more
        // after the test.
        TearDown();
    }
}

DWORD Validate(const ValidationControlHolder& holder, VnTrust::TrustList& list, const std::wstring& file)
{
    CHeldFile held;
    EXPECT_EQ(held.Open(file), 0u);
    return VnTrust::ValidateModuleWith(holder, list, held.Handle(), file.c_str());
}

TEST_F(ComponentTest, VouchedFileIsTrustedWithoutASignature)
{
    SetPlatform(SignedComponentFolder(), L"15.5");
    ValidationControlHolder holder = CreateValidationControl();
    // Accepts any list signature, so only the component and the file's own signature decide.
    VnTrust::TrustList list(L"", AcceptAnyListSignature);
    std::wstring unsignedFile = PlainFixture(L"sample10.dll");
    Answer(0x2, 0x8);
    // At 15.5, trust bit 0x8 vouches, so the unsigned file passes; 0x1 does not, and the file is
    // refused with 5.
    EXPECT_EQ(Validate(holder, list, unsignedFile), 0u);
    Answer(0x2, 0x1);
    EXPECT_EQ(Validate(holder, list, unsignedFile), 5u);
    EXPECT_EQ(Validate(holder, list, TrustFixture(L"varnex.dll")), 0u)
        << "a refusal only hands over to the own check";
}

TEST_F(ComponentTest, FallsBackToTheOlderInterfaceName)
{
    SetPlatform(SignedComponentFolder(), nullptr);
    // The component offers only the older interface name, which the loader falls back to; offering
    // neither name creates no control.
    SetEnvironmentVariableA("VN_GRDA_OFFER", "GrdValidationControl");
    EXPECT_NE(CreateValidationControl().control, nullptr);
    SetEnvironmentVariableA("VN_GRDA_OFFER", "SomethingElse");
    EXPECT_EQ(CreateValidationControl().control, nullptr);
}

// The component vouches for every other file: only one signed as the engine's own modules are, by an
// accepted organisation up to an accepted root, is loaded. An expired certificate without a time stamp
// is refused too.
TEST_F(ComponentTest, OnlyAComponentThatPassesTheEnginesOwnCheckIsLoaded)
{
    struct Case
    {
        std::wstring component;
        const char* why;
    } refused[] = {
        {PlainFixture(L"vnxgrda.dll"), "unsigned"},
        {TrustFixture(L"grda_other/vnxgrda.dll"), "another organisation"},
        {TrustFixture(L"grda_root2/vnxgrda.dll"), "a root that is not on the list"},
        {TrustFixture(L"grda_expired/vnxgrda.dll"), "expired, no time stamp"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.why);
        // Each refused component is copied alone into a fresh folder, which the key then names.
        CScopedFolder folder;
        ASSERT_TRUE(CopyFileW(c.component.c_str(), folder.File(L"vnxgrda.dll").c_str(), FALSE));
        SetPlatform(folder.Path(), nullptr);
        void* control = nullptr;
        EXPECT_EQ(VnTrust::GetComponentInterface(L"vnxgrda.dll", "GrdValidationControl2", &control),
                  static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED));
        EXPECT_EQ(control, nullptr);
        // GetModuleHandle shows the refused DLL was not left loaded in the process.
        EXPECT_EQ(GetModuleHandleW(folder.File(L"vnxgrda.dll").c_str()), nullptr);
        EXPECT_EQ(CreateValidationControl().control, nullptr);
        TearDown();
    }
}

// The setup's own folder and the current folder are where whoever starts a setup can put files: a
// component there is never looked at.
TEST_F(ComponentTest, TheComponentComesOnlyFromTheFolderItsKeyNames)
{
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring beside = own;
    // A copy is planted beside the test executable and another in a new current folder. Neither
    // may ever be loaded.
    beside = beside.substr(0, beside.find_last_of(L'\\') + 1) + L"vnxgrda.dll";
    CScopedFolder current;
    const std::wstring inCurrent = current.File(L"vnxgrda.dll");
    ASSERT_TRUE(CopyFileW(TrustFixture(L"grda/vnxgrda.dll").c_str(), beside.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(TrustFixture(L"grda/vnxgrda.dll").c_str(), inCurrent.c_str(), FALSE));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // With the current directory moved, a search by bare name would find the planted copy.
    SetCurrentDirectoryW(current.Path().c_str());

    CScopedFolder empty;
    const struct
    {
        std::wstring installDir;
        DWORD error;
    } cases[] = {
        {empty.Path(), ERROR_FILE_NOT_FOUND},
        {L"", static_cast<DWORD>(ERROR_BAD_PATHNAME)},
        {L".", static_cast<DWORD>(ERROR_BAD_PATHNAME)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "szInstallDir32 \"" << c.installDir << "\"");
        SetPlatform(c.installDir, nullptr);
        void* control = nullptr;
        EXPECT_EQ(VnTrust::GetComponentInterface(L"vnxgrda.dll", "GrdValidationControl2", &control), c.error);
        EXPECT_EQ(control, nullptr);
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, VnTrust::kPlatformKey, KEY_WOW64_32KEY, 0);
    void* control = nullptr;
    EXPECT_EQ(VnTrust::GetComponentInterface(L"vnxgrda.dll", "GrdValidationControl2", &control),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
        << "without the platform's key";
    EXPECT_EQ(GetModuleHandleW(beside.c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleW(inCurrent.c_str()), nullptr);

    // The current directory is restored, and the copy beside the executable is deleted, since it
    // lies outside every scoped folder.
    SetCurrentDirectoryW(previous);
    DeleteFileW(beside.c_str());
}

TEST_F(ComponentTest, LoaderRefusesOverlongNames)
{
    void* control = nullptr;
    // A 260-character name is refused with 87 before any path is joined.
    EXPECT_EQ(
        VnTrust::GetComponentInterface(std::wstring(260, L'a').c_str(), "GrdValidationControl2", &control),
        87u);
    CScopedFolder folder;
    // The 240-character folder, the test folder and the file name together exceed 260 characters.
    SetPlatform(folder.Path() + L"\\" + std::wstring(240, L'd'), nullptr);
    EXPECT_EQ(VnTrust::GetComponentInterface(L"vnxgrda.dll", "GrdValidationControl2", &control),
              static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE))
        << "a joined path beyond 260 characters is refused, not cut to another name";
    EXPECT_EQ(control, nullptr);
}

} // namespace
