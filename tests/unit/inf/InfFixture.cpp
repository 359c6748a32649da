#include "InfFixture.h"

#include "inf/ops/FilePrimitives.h"
#include "log/LogSettings.h"

std::ostream& operator<<(std::ostream& out, const TestInf::Call& call)
{
    return out << "{" << call.key << ", " << call.value << ", " << call.context << "}";
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void InfTest::SetUp()
{
    // Detail lines too, so that every log line's format runs.
    VnLogSettings::SetFullLogging(true);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The tick count keeps restart-queue entries of earlier runs on the same machine apart.
    std::string name =
        "inf" + std::to_string(GetTickCount()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_root = temp + name;
    DeleteDirectoryTree(m_root.c_str(), TRUE);
    ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr)) << m_root;
    ASSERT_TRUE(CreateCleanUp(Path("cleanup.ini").c_str(), m_cleanup.Put()));
}

void InfTest::TearDown()
{
    m_cleanup = CVnPtr<CCleanUp>();
    DeleteDirectoryTree(m_root.c_str(), TRUE);
}

std::string InfTest::WriteFile(const std::string& relative, const std::string& text, DWORD attributes) const
{
    std::string path = Path(relative);
    CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    EXPECT_TRUE(file.Valid()) << path;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    return path;
}

CVnPtr<TestInf> InfTest::TryOpen(const std::string& path, DWORD installType, BOOL copyToTemp)
{
    CVnPtr<TestInf> inf(new TestInf());
    inf->m_tempBase = Path("pf");
    if (!inf->_Init(path.c_str(), installType, "{TEST-APP}", copyToTemp, m_cleanup.Get(), 0, 100, FALSE, 0,
                    nullptr, nullptr))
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
