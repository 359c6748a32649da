/*
 * Supplies the sub-INF test fixture. Each test starts with no leftover VNSUB_ marks and with a
 * per-user registry value Version of 2.0.0.0. It then writes parent and child scripts into its
 * folder, opens them as SubInfScript objects and asks afterwards which children ran. A child marks
 * itself with an [env-var] line that sets VNSUB_<tag>, and Ran only reads that variable back from
 * this process, so SetUp must clear old marks first. Command sends a form to one of the three
 * sub-INF processors that SubInfScript exposes.
 */
#include "SubInfFixture.h"

#include "support/ScriptFile.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kVersionKey = "Software\\VnSubInfTest";

// Forgets what children of earlier tests marked.
void ForgetChildMarks()
{
    // Names are collected first and cleared only after the block is freed, so the environment is
    // not changed while its snapshot is being walked.
    std::vector<std::string> names;
    LPCH block = GetEnvironmentStringsA();
    // The block is a run of NUL-terminated NAME=value entries that ends with an empty one. Each
    // step skips one entry and its terminator, and a null block ends the loop at once.
    for (const char* entry = block; entry && *entry; entry += strlen(entry) + 1)
        if (strncmp(entry, "VNSUB_", 6) == 0)
            names.emplace_back(entry, strchr(entry, '=') - entry);
    FreeEnvironmentStringsA(block);
    for (const std::string& name : names)
        SetEnvironmentVariableA(name.c_str(), nullptr);
}

} // namespace

DWORD SubInfScript::Command(VnSubInfForm form, const char* section, DWORD installType)
{
    switch (form) {
    case VnSubInfForm::RunInf:
        return _ProcessInfs(section, installType);
    case VnSubInfForm::RunInf2:
        return _ProcessInfsUpdated(section, installType);
    case VnSubInfForm::Async:
    // Any value that is neither RunInf nor RunInf2 is run as Async.
    default:
        return _ProcessInfsAsync(section, installType);
    }
}

void SubInfTest::SetUp()
{
    ScriptFolderTest::SetUp();
    // Clearing happens after the base setup, so Ran only sees children started by this test.
    ForgetChildMarks();
    HKEY key = nullptr;
    // ASSERT ends SetUp if the key cannot be created or opened with set access.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, kVersionKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // The size 8 counts the seven characters and the terminating NUL that REG_SZ data includes.
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("2.0.0.0"), 8);
    RegCloseKey(key);
}

std::string SubInfTest::WriteScript(const std::string& relative, const std::string& body) const
{
    // Path anchors the relative name in the test folder and WithVersionHeader adds the [Version]
    // section, so bodies hold only their own sections.
    return VnTest::WriteTextFile(Path(relative), VnTest::WithVersionHeader(body));
}

std::string SubInfTest::WriteChild(const std::string& relative, ChildKind kind, const std::string& tag) const
{
    // Every child gets the [env-var] mark and both an install and an uninstall section. The kind
    // only adds config lines or replaces the install section.
    std::string config = "[installer_config]\n";
    std::string main = "[Install_NT]\nNothing=nosuchcommand\n";
    if (kind == ChildKind::NeedsRestart)
        config += "ForceReboot=1\n";
    if (kind == ChildKind::NewerThere)
        config +=
            "VersionToInstall=1.0.0.0\nCurrentVersionRegKey=HKCU," + std::string(kVersionKey) + ",Version\n";
    if (kind == ChildKind::Fails)
        main = "[Install_NT]\nIds=updatedirids\n[Ids]\n0=C:\\NotAnId\n";
    return WriteScript(relative, config + "[env-var]\n%VNSUB_" + tag + "%=$default$:value=ran\n" + main +
                                     "[Uninstall_NT]\nNothing=nosuchcommand\n");
}

CVnPtr<SubInfScript> SubInfTest::Open(const std::string& path, DWORD installType, BOOL copyToTemp)
{
    CVnPtr<SubInfScript> inf(new SubInfScript());
    // m_tempBase is set before InitScript so that a copyToTemp open makes its private copy under
    // the test's pf folder.
    inf->m_tempBase = Path("pf");
    // EXPECT rather than ASSERT still returns the object when initialisation fails, with the path
    // in the message.
    EXPECT_TRUE(VnTest::InitScript(*inf.Get(), path, installType, "{TEST-APP}", copyToTemp, m_cleanup.Get()))
        << path;
    return inf;
}

bool SubInfTest::Ran(const std::string& tag)
{
    // Eight bytes suffice: a longer value makes the call return the size it needs, which is also
    // above zero, so only a missing or empty variable gives 0.
    char value[8] = {};
    return GetEnvironmentVariableA(("VNSUB_" + tag).c_str(), value, sizeof(value)) > 0;
}
