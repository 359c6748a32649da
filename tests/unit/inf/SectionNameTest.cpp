/*
 * Tests how the object picks its OS-specific Install_ or Uninstall_ section. OS facts come through
 * the m_osFacts seam, fed from globals. Section lookups go through a SetupAPI subclass that
 * reports which names exist and logs each name asked for. Each row gives the suffixes tried, in
 * order, for an architecture and version; systems without a row take NT without any lookup. Names
 * that do not fit their buffer are refused rather than truncated.
 */
#include "InfFixture.h"

#include <cstring>

namespace {

// Sections that exist by name; remembers which ones were asked for.
class SectionListApi : public CVnSetupAPI
{
public:
    // Gives 1 for a present section and -1 otherwise, and logs the name either way, so tests can
    // check the order of lookups.
    LONG GetLineCount(HINF, PCSTR section) override
    {
        asked.push_back(section);
        return present.count(section) ? 1 : -1;
    }
    std::set<std::string> present;
    std::vector<std::string> asked;
};

VnOsSectionFacts g_facts;
// Reset in SetUp, because a case below leaves it false to make the read fail.
bool g_factsRead = true;

bool PlayedFacts(VnOsSectionFacts* facts)
{
    *facts = g_facts;
    return g_factsRead;
}

struct Row
{
    DWORD architecture;
    DWORD major;
    DWORD minor;
    std::vector<std::string> candidates;
};

// Each row runs from the newest system its version reaches down to NT. Rows for architecture 9 try
// the _x64 suffixes before the plain ones.
const Row kRows[] = {
    {9,
     10,
     0,
     {"Windows10_x64", "Windows8_1_x64", "Windows8_x64", "Windows7_x64", "Vista_x64", "NT_x64", "Windows_10",
      "Windows8_1", "Windows8", "Windows7", "Vista", "NT"}},
    {9,
     6,
     3,
     {"Windows8_1_x64", "Windows8_x64", "Windows7_x64", "Vista_x64", "NT_x64", "Windows8_1", "Windows8",
      "Windows7", "Vista", "NT"}},
    {9, 6, 2, {"Windows8_x64", "Windows7_x64", "Vista_x64", "NT_x64", "Windows8", "Windows7", "Vista", "NT"}},
    {9, 6, 1, {"Windows7_x64", "Vista_x64", "NT_x64", "Windows7", "Vista", "NT"}},
    {9, 6, 0, {"Vista_x64", "NT_x64", "Vista", "NT"}},
    {9, 5, 2, {"XP_x64", "NT_x64", "NT"}},
    {0, 10, 0, {"Windows10", "Windows8_1", "Windows8", "Windows7", "Vista", "NT"}},
    {0, 6, 3, {"Windows8_1", "Windows8", "Windows7", "Vista", "NT"}},
    {0, 6, 2, {"Windows8", "Windows7", "Vista", "NT"}},
    {0, 6, 1, {"Windows7", "Vista", "NT"}},
    {0, 6, 0, {"Vista", "NT"}},
    {0, 5, 1, {"XP", "NT"}},
    {0, 5, 0, {"2K", "NT"}},
};

class SectionNameTest : public InfTest
{
protected:
    void SetUp() override
    {
        InfTest::SetUp();
        m_inf = CVnPtr<TestInf>(new TestInf());
        m_api = new SectionListApi();
        m_inf->m_setupApi.reset(m_api);
        ASSERT_TRUE(m_api->Init());
        m_inf->m_osFacts = PlayedFacts;
        g_factsRead = true;
    }
    void Play(DWORD architecture, DWORD major, DWORD minor) { g_facts = {architecture, major, minor}; }
    DWORD Name(DWORD installType = VN_INSTALL)
    {
        // The buffer is zero-filled and trimmed at the first zero, so m_name shows what the call
        // wrote even when it fails.
        m_name.assign(260, '\0');
        DWORD result = m_inf->_GetSectionName(m_name.data(), m_name.size(), installType);
        m_name.resize(strlen(m_name.c_str()));
        return result;
    }

    CVnPtr<TestInf> m_inf;
    SectionListApi* m_api = nullptr;
    std::string m_name;
};

} // namespace

TEST_F(SectionNameTest, EveryRowTriesItsCandidatesInOrderAndTakesTheFirstThatExists)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.candidates.front());
        Play(row.architecture, row.major, row.minor);
        std::vector<std::string> all;
        for (const std::string& candidate : row.candidates)
            all.push_back("Install_" + candidate);

        m_api->present.clear();
        m_api->asked.clear();
        // With no section present, every candidate is asked in order, the call fails, and only the
        // prefix is left in the buffer.
        EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_FORMAT), Name());
        EXPECT_EQ(all, m_api->asked);
        EXPECT_EQ("Install_", m_name);

        m_api->present.insert(all.begin() + 1, all.end());
        EXPECT_EQ(0u, Name());
        EXPECT_EQ(all[1], m_name);
    }
}

TEST_F(SectionNameTest, SystemsWithoutARowUseNtWithoutLookingItUp)
{
    struct Case
    {
        DWORD architecture, major, minor;
        bool read;
    } cases[] = {{0, 6, 4, true}, {9, 5, 1, true}, {5, 10, 0, true}, {12, 10, 0, true}, {9, 10, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.architecture << " " << c.major << "." << c.minor);
        Play(c.architecture, c.major, c.minor);
        g_factsRead = c.read;
        m_api->asked.clear();
        EXPECT_EQ(0u, Name(VN_UNINSTALL));
        EXPECT_EQ("Uninstall_NT", m_name);
        EXPECT_TRUE(m_api->asked.empty());
    }
}

TEST_F(SectionNameTest, InstallBitWinsAndUndefinedTypesOrBuffersAreRefused)
{
    Play(0, 6, 0);
    m_api->present = {"Install_Vista", "Uninstall_Vista"};
    EXPECT_EQ(0u, Name(VN_INSTALL | VN_UNINSTALL));
    EXPECT_EQ("Install_Vista", m_name);

    // Types with neither the install nor the uninstall bit are refused.
    for (DWORD type : {0u, 0x4u, 0x8u})
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), Name(type)) << type;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), m_inf->_GetSectionName(nullptr, 260, VN_INSTALL));

    char small[16];
    memset(small, 'z', sizeof(small));
    // Nothing is written past the 8 bytes given: the tail keeps its 'z' fill.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), m_inf->_GetSectionName(small, 8, VN_INSTALL));
    EXPECT_EQ(std::string(8, 'z'), std::string(small + 8, 8));
}

TEST_F(SectionNameTest, OverlongSectionNamesAreRefusedNotTruncated)
{
    const char* const candidates[] = {"NT"};
    char suffix[128] = {};
    std::string base(200, 'B');

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              m_inf->FindSectionSuffix(base.c_str(), candidates, suffix, sizeof(suffix)));
    m_api->present = {"I_NT"};
    // I_NT exists, but the suffix "NT" needs 3 bytes with its terminator, so a 2-byte buffer is
    // refused and a 3-byte one succeeds.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              m_inf->FindSectionSuffix("I", candidates, suffix, 2));
    EXPECT_EQ(0u, m_inf->FindSectionSuffix("I", candidates, suffix, 3));
    EXPECT_STREQ("NT", suffix);
}

TEST_F(InfTest, RealScriptOnWindows10x64PicksTheUnderscoredFallbackOrFailsWithoutAnyOsSection)
{
    auto inf = Open(WriteFile("os.inf", "[Version]\nSignature=\"$Windows NT$\"\n"
                                        "[Install]\nA=b\n[Install_Windows_10]\nA=b\n[Install_NT]\nA=b\n"));
    inf->m_osFacts = PlayedFacts;
    g_factsRead = true;
    // On 10.0 for AMD64 no _x64 section is present, so Windows_10 is the first candidate found;
    // plain [Install] is never a candidate. No Uninstall_ section exists, so that call fails and
    // leaves the prefix.
    g_facts = {PROCESSOR_ARCHITECTURE_AMD64, 10, 0};
    char name[260] = {};

    EXPECT_EQ(0u, inf->_GetSectionName(name, sizeof(name), VN_INSTALL));
    EXPECT_STREQ("Install_Windows_10", name);
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_FORMAT), inf->_GetSectionName(name, sizeof(name), VN_UNINSTALL));
    EXPECT_STREQ("Uninstall_", name);
}

// Wine plays 64-bit Windows 10; other systems are covered through the played facts above.
TEST_F(InfTest, RealSystemFactsChooseTheWindows10x64Section)
{
    VnOsSectionFacts facts;
    ASSERT_TRUE(ReadOsSectionFacts(&facts));
    EXPECT_EQ(static_cast<DWORD>(PROCESSOR_ARCHITECTURE_AMD64), facts.architecture);
    EXPECT_EQ(10u, facts.major);
    EXPECT_EQ(0u, facts.minor);

    auto inf = Open(WriteFile("os.inf", "[Version]\nSignature=\"$Windows NT$\"\n"
                                        "[Install_Windows10_x64]\nA=b\n[Install_Windows_10]\nA=b\n"));
    char name[260] = {};
    EXPECT_EQ(0u, inf->_GetSectionName(name, sizeof(name), VN_INSTALL));
    EXPECT_STREQ("Install_Windows10_x64", name);
}
