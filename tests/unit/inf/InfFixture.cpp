/*
 * Helpers for the folder-per-test fixture: writing files under the test folder, opening a TestInf
 * on a script with its temporary base in the folder's pf subfolder, and listing subfolders. Open
 * wraps TryOpen and records a test failure naming the path when initialisation fails, but still
 * returns the empty pointer, so callers must check it before use.
 */
#include "InfFixture.h"

#include "log/LogSettings.h"
#include "platform/FilePrimitives.h"
#include "support/ScriptFile.h"

std::ostream& operator<<(std::ostream& out, const TestInf::Call& call)
{
    return out << "{" << call.key << ", " << call.value << ", " << call.context << "}";
}

std::string InfTest::WriteFile(const std::string& relative, const std::string& text, DWORD attributes) const
{
    return VnTest::WriteTextFile(Path(relative), text, attributes);
}

CVnPtr<TestInf> InfTest::TryOpen(const std::string& path, DWORD installType, BOOL copyToTemp)
{
    CVnPtr<TestInf> inf(new TestInf());
    inf->m_tempBase = Path("pf");
    if (!VnTest::InitScript(*inf.Get(), path, installType, "{TEST-APP}", copyToTemp, m_cleanup.Get()))
        return {};
    return inf;
}

CVnPtr<TestInf> InfTest::Open(const std::string& path, DWORD installType, BOOL copyToTemp)
{
    CVnPtr<TestInf> inf = TryOpen(path, installType, copyToTemp);
    EXPECT_TRUE(inf) << path;
    return inf;
}

std::set<std::string> InfTest::Folders(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA match{};
    // When the search gives no handle, as for a missing folder, the set comes back empty.
    CFindHandle find(FindFirstFileA((folder + "\\*").c_str(), &match));
    if (!find)
        return names;
    do
        if ((match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && strcmp(match.cFileName, ".") &&
            strcmp(match.cFileName, ".."))
            names.insert(match.cFileName);
    while (FindNextFileA(find.Get(), &match));
    return names;
}
