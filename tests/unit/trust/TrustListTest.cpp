/*
 * Tests TrustList: loading a list file, choosing between the built-in list and one on disk,
 * reloading on a global atom, installing a newer candidate, and taking a list out of a signed
 * cabinet. TrustListTest gives each test a fresh scoped folder that holds the list at
 * Platform\Core\trusted.js. Most tests pass AcceptAnyListSignature so that plain text lists pass
 * the signature step, and one passes SwappingListCheck to act while that step runs. Check opens a
 * fixture through CHeldFile and asks CheckFileAgainstTrustLists about it. One TrustList keeps its
 * loaded state and version across calls, which is what most assertions observe. The cabinet tests
 * add ValidateModuleWith and a count of extracted copies in the installer folder.
 */
#include "TrustTestSupport.h"
#include "platform/InstallerFolder.h"
#include "platform/Path.h"
#include "platform/TextConvert.h"
#include "support/ScriptFile.h"
#include "support/SecurityView.h"

#include "trust/CabinetTrustList.h"
#include "trust/TrustList.h"
#include "trust/VnValidateModule.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using VnTrust::CheckFileAgainstTrustLists;
using VnTrust::TrustList;

// A version 8 list naming one organisation and ending in a signature-block line. The tests treat 8
// as newer than the built-in list and 7 as not newer.
const char kOtherOrgList[] = "[VER]\r\n8\r\n[ORG]\r\nOther Org Ltd\r\n// SIG // Begin signature block\r\n";

// The fixture owns a CScopedFolder, so a list written by one test never reaches another.
class TrustListTest : public testing::Test
{
protected:
    // A trust-list folder that does not exist yet, as on a machine that never received a list.
    std::wstring ListPath() const { return m_folder.File(L"Platform\\Core\\trusted.js"); }
    // CreateDirectoryW makes one level at a time, so the parent is created before the child. Its
    // failure when a folder already exists is ignored, so later calls just overwrite the list.
    std::wstring WriteList(const std::string& text)
    {
        CreateDirectoryW(m_folder.File(L"Platform").c_str(), nullptr);
        CreateDirectoryW(m_folder.File(L"Platform\\Core").c_str(), nullptr);
        WriteBytes(ListPath(), text);
        return ListPath();
    }
    // The candidate lies at the folder root, outside Platform\Core, and each call overwrites it.
    std::wstring WriteCandidate(const std::string& text)
    {
        std::wstring path = m_folder.File(L"candidate.js");
        WriteBytes(path, text);
        return path;
    }
    // A fixture that cannot be opened gives false, so it reads the same as a rejected file.
    bool Check(TrustList& list, const wchar_t* file)
    {
        CHeldFile held;
        return held.Open(TrustFixture(file)) == ERROR_SUCCESS &&
               CheckFileAgainstTrustLists(list, held.Handle(), held.Path().c_str());
    }

    CScopedFolder m_folder;
};

// The rejected texts are a repeated [VER] section, a blank section name and a version that is not
// a number. Each leaves Version at 0.
TEST_F(TrustListTest, LoadsOnlyAWellFormedSignedList)
{
    WriteList(kOtherOrgList);
    TrustList list(ListPath(), AcceptAnyListSignature);
    EXPECT_TRUE(list.Load());
    EXPECT_EQ(list.Version(), 8u);

    // Without the test seam the signature is checked for real: an unsigned list is not loaded.
    TrustList unsigned_(ListPath());
    EXPECT_FALSE(unsigned_.Load());
    EXPECT_FALSE(unsigned_.IsLoaded());

    for (const char* bad : {"[VER]\r\n8\r\n[VER]\r\n9\r\n", "[VER]\r\n8\r\n[  ]\r\n", "[VER]\r\neight\r\n"}) {
        WriteList(bad);
        TrustList refused(ListPath(), AcceptAnyListSignature);
        EXPECT_FALSE(refused.Load()) << bad;
        EXPECT_EQ(refused.Version(), 0u);
    }
    // A path that does not exist also fails to load.
    TrustList missing(m_folder.File(L"none.js"), AcceptAnyListSignature);
    EXPECT_FALSE(missing.Load());
}

// Only Windows verifies a signed script file; the same check on a PE file signed by the same
// certificates shows the signer rules under Wine.
bool IsListSignatureValid(const std::wstring& file)
{
    CHeldFile held;
    // A file that cannot be held counts as not validly signed.
    return held.Open(file) == ERROR_SUCCESS &&
           VnTrust::IsTrustListSignatureValid(held.Handle(), file.c_str());
}

// Only the list signer's own fixture passes. A file signed by another signer and an unsigned file
// both fail.
TEST(TrustListSignature, AcceptsOnlyTheTrustListSigner)
{
    EXPECT_TRUE(IsListSignatureValid(TrustFixture(L"listsigner.dll")));
    EXPECT_FALSE(IsListSignatureValid(TrustFixture(L"varnex.dll"))) << "another signer";
    EXPECT_FALSE(IsListSignatureValid(PlainFixture(L"sample10.dll"))) << "unsigned";
}

// Someone who can write the list's folder, acting while the first signature check runs: the file held
// for it cannot be written; its name can be given to another file (an installer replaces the list
// that way), which changes nothing the handle reads.
struct ListSwap
{
    // Counts calls, so that only the first check acts.
    int checks = 0;
    // Records the error from opening the held list for writing, or ERROR_SUCCESS.
    DWORD write = ERROR_SUCCESS;
    // Records the error from moving the list's name aside, or ERROR_SUCCESS.
    DWORD rename = ERROR_SUCCESS;
} g_swap;

// On the first call it tries to write the file being checked, renames it to .old, and writes a
// version 99 file under the old name. Every call returns true, so only the bytes behind the held
// handle decide the outcome.
bool SwappingListCheck(HANDLE, const wchar_t* path)
{
    // Post-increment: the first call sees 0 and goes on, and later calls return at once.
    if (g_swap.checks++ > 0)
        return true;
    // With every share flag requested, a refusal can only come from the share mode of the handle
    // the loader holds.
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    CHandle writer(CreateFileW(path, GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    g_swap.write = writer ? ERROR_SUCCESS : GetLastError();
    const std::wstring aside = std::wstring(path) + L".old";
    g_swap.rename =
        MoveFileExW(path, aside.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS : GetLastError();
    WriteBytes(path, "[VER]\r\n99\r\n");
    return true;
}

// Load must end with version 8 even though the name now points to a version 99 file. This shows
// the parse reads the handle that was checked. The write must fail with a sharing violation, while
// the rename must succeed.
TEST_F(TrustListTest, TheBytesCheckedAreTheBytesParsedAndInstalled)
{
    // Resets the counter so that the first check of this load swaps the file.
    g_swap = ListSwap();
    WriteList(kOtherOrgList);
    TrustList list(ListPath(), SwappingListCheck);
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Version(), 8u);
    EXPECT_EQ(g_swap.write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(g_swap.rename, 0u);

    // Resets again so that the install's first check swaps whatever file it is given. The
    // installed bytes must still be v9 exactly.
    g_swap = ListSwap();
    const std::string v9 = "[VER]\r\n9\r\n[ORG]\r\nOther Org Ltd\r\n";
    ASSERT_TRUE(list.InstallCandidate(WriteCandidate(v9).c_str()));
    EXPECT_EQ(VnTest::ReadFileBytes(ListPath()), v9) << "the candidate as it was checked";
    EXPECT_EQ(list.Version(), 9u);
}

// The fixture that the built-in list accepts passes without reading disk. A rejection reads the
// disk, but no file exists, so nothing loads.
TEST_F(TrustListTest, BuiltinListDecidesWhileNoNewerListLoads)
{
    TrustList list(ListPath(), AcceptAnyListSignature);
    EXPECT_TRUE(Check(list, L"varnex.dll"));
    EXPECT_FALSE(list.IsLoaded()) << "the list is read only when the built-in one rejects";
    EXPECT_FALSE(Check(list, L"other.dll"));
    EXPECT_FALSE(list.IsLoaded());

    // A repeated [VER] section makes the list malformed, so the built-in list keeps deciding.
    WriteList("[VER]\r\n8\r\n[VER]\r\n9\r\n[ORG]\r\nOther Org Ltd\r\n");
    EXPECT_FALSE(Check(list, L"other.dll")) << "a malformed list changes nothing";
    EXPECT_FALSE(list.IsLoaded());
}

// The built-in list rejects other.dll, so the version 8 list on disk is loaded. Because it is
// newer, it accepts other.dll and then replaces the built-in list.
TEST_F(TrustListTest, NewerListOnDiskReplacesTheBuiltinOne)
{
    WriteList(kOtherOrgList);
    TrustList list(ListPath(), AcceptAnyListSignature);
    EXPECT_TRUE(Check(list, L"other.dll"));
    EXPECT_TRUE(list.IsLoaded());
    // From now on only the loaded list counts, whose organisations lack Varnex.
    EXPECT_FALSE(Check(list, L"varnex.dll"));
}

// A version 7 list is loaded, but the first check still rejects because 7 is not above the
// built-in version. Later checks consult only the loaded list.
TEST_F(TrustListTest, ListNotNewerThanTheBuiltinOneIsLoadedButRejects)
{
    WriteList("[VER]\r\n7\r\n[ORG]\r\nOther Org Ltd\r\n");
    TrustList list(ListPath(), AcceptAnyListSignature);
    EXPECT_FALSE(Check(list, L"other.dll"));
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.Version(), 7u);
    EXPECT_TRUE(Check(list, L"other.dll")) << "later calls use the loaded list only";
    EXPECT_FALSE(Check(list, L"varnex.dll"));
}

// A list already loaded is replaced at the next check once the reload atom exists.
TEST_F(TrustListTest, SignalledReloadPicksUpTheNewList)
{
    WriteList(kOtherOrgList);
    TrustList list(ListPath(), AcceptAnyListSignature);
    ASSERT_TRUE(list.Load());
    WriteList("[VER]\r\n9\r\n[ORG]\r\nVarnex, Inc.\r\n");
    // The atom goes into the global atom table, which other processes share.
    GlobalAddAtomW(VnTrust::kTrustListReloadAtom);
    EXPECT_TRUE(Check(list, L"varnex.dll"));
    EXPECT_EQ(list.Version(), 9u);

    // A reload that fails leaves nothing loaded and rejects.
    WriteList("[VER]\r\n");
    EXPECT_FALSE(Check(list, L"other.dll"));
    EXPECT_FALSE(list.IsLoaded());
}

// Candidates are refused when they are not newer than the built-in list or the loaded one, or when
// they are malformed. Accepted ones are copied over the list, set the reload atom and update
// Version.
TEST_F(TrustListTest, InstallsOnlyANewerValidCandidate)
{
    TrustList list(ListPath(), AcceptAnyListSignature);
    EXPECT_FALSE(list.InstallCandidate(WriteCandidate("[VER]\r\n7\r\n").c_str()))
        << "not newer than built-in";
    // Two values under [VER] make the candidate malformed.
    EXPECT_FALSE(list.InstallCandidate(WriteCandidate("[VER]\r\n9\r\n9\r\n").c_str())) << "malformed";
    // Neither refused candidate created the list file.
    EXPECT_FALSE(FileExists(ListPath()));

    std::string v9 = "[VER]\r\n9\r\n[ORG]\r\nOther Org Ltd\r\n";
    ASSERT_TRUE(list.InstallCandidate(WriteCandidate(v9).c_str()));
    EXPECT_EQ(VnTest::ReadFileBytes(ListPath()), v9);
    // No trusted.tmp file is left beside the list after the install.
    EXPECT_FALSE(FileExists(m_folder.File(L"Platform\\Core\\trusted.tmp")));
    EXPECT_NE(GlobalFindAtomW(VnTrust::kTrustListReloadAtom), 0) << "other processes are told to reload";
    EXPECT_EQ(list.Version(), 9u);

    // Version 9 equals the loaded version, so it is refused.
    EXPECT_FALSE(list.InstallCandidate(WriteCandidate("[VER]\r\n9\r\n").c_str())) << "not newer than loaded";
    std::string v10 = "[VER]\r\n10\r\n";
    ASSERT_TRUE(list.InstallCandidate(WriteCandidate(v10).c_str())) << "replaces an existing file";
    EXPECT_EQ(VnTest::ReadFileBytes(ListPath()), v10);
    EXPECT_EQ(list.Version(), 10u);
}

// Three reader threads each check other.dll three times while the main thread installs versions 9
// to 11. Every installed list names that organisation, so any false result means a reader saw a
// partly replaced list.
TEST_F(TrustListTest, ReaderAndInstallerShareOneListSafely)
{
    WriteList(kOtherOrgList);
    TrustList list(ListPath(), AcceptAnyListSignature);
    ASSERT_TRUE(list.Load());
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                // Every list this test installs accepts other.dll.
                if (!Check(list, L"other.dll"))
                    ++wrong;
            }
        });
    }
    // Install results are ignored here. The final Version check shows that the last install
    // landed.
    for (int v = 9; v < 12; ++v)
        list.InstallCandidate(
            WriteCandidate("[VER]\r\n" + std::to_string(v) + "\r\n[ORG]\r\nOther Org Ltd\r\n").c_str());
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(list.Version(), 11u);
    EXPECT_EQ(wrong.load(), 0);
}

// The cabinets are signed for real; the lists inside them are not (see AcceptAnyListSignature).
class CabinetTrustListTest : public TrustListTest
{
protected:
    // A failed open is recorded but does not stop the call, which then runs on whatever handle
    // CHeldFile holds. The tests expect 0 for an accepted cabinet and 5 for a refused one.
    DWORD Validate(TrustList& list, const wchar_t* cabinet)
    {
        CHeldFile held;
        EXPECT_EQ(held.Open(TrustFixture(cabinet)), 0u);
        return VnTrust::ValidateModuleWith(VnTrust::ValidationControlHolder(), list, held.Handle(),
                                           held.Path().c_str());
    }
    // Each extracted copy lies in a folder of its own in the installer folder.
    static int ExtractedCopies()
    {
        std::string installer;
        EXPECT_TRUE(GetInstallerFolder(installer));
        WIN32_FIND_DATAA data;
        // Matches every entry in the installer folder whose name starts with vntrust, folders and
        // files alike.
        CFindHandle find(FindFirstFileA(VnPath::Join(installer, "vntrust*").c_str(), &data));
        int count = 0;
        // An invalid find handle means nothing matched, so the count is 0.
        for (bool more = find.Valid(); more; more = FindNextFileA(find.Get(), &data))
            ++count;
        return count;
    }
};

// The cabinet carries a version 8 list, which is above the built-in one. Validation accepts,
// installs the list, and leaves no extracted copy behind.
TEST_F(CabinetTrustListTest, CarriedNewerListIsInstalledAndTheCabinetAccepted)
{
    TrustList list(ListPath(), AcceptAnyListSignature);
    int before = ExtractedCopies();
    EXPECT_EQ(Validate(list, L"other_newlist.cab"), 0u);
    EXPECT_EQ(list.Version(), 8u);
    EXPECT_NE(VnTest::ReadFileBytes(ListPath()).find("Other Org Ltd"), std::string::npos);
    EXPECT_EQ(ExtractedCopies(), before) << "the extracted copy is deleted";
}

// With version 8 already on disk, a cabinet carrying an older list, one carrying version 8, and
// one with no list are all refused. The file stays unchanged. The last cabinet passes because the
// loaded list names its signer's organisation.
TEST_F(CabinetTrustListTest, CarriedListNotNewerLeavesTheListAndRejects)
{
    WriteList("[VER]\r\n8\r\n[ORG]\r\nVarnex, Inc.\r\n");
    TrustList list(ListPath(), AcceptAnyListSignature);
    int before = ExtractedCopies();
    EXPECT_EQ(Validate(list, L"other_oldlist.cab"), 5u);
    EXPECT_EQ(Validate(list, L"other_newlist.cab"), 5u) << "version 8 is not above the loaded 8";
    EXPECT_EQ(Validate(list, L"other.cab"), 5u) << "no list inside";
    EXPECT_EQ(list.Version(), 8u);
    EXPECT_EQ(VnTest::ReadFileBytes(ListPath()), "[VER]\r\n8\r\n[ORG]\r\nVarnex, Inc.\r\n");
    EXPECT_EQ(ExtractedCopies(), before);
    EXPECT_EQ(Validate(list, L"varnex.cab"), 0u);
}

// Holds the cabinet the way validation does and extracts its trust-list member into extracted.
bool ExtractList(const wchar_t* cabinet, std::wstring& extracted)
{
    CHeldFile held;
    return held.Open(TrustFixture(cabinet)) == ERROR_SUCCESS &&
           VnTrust::ExtractCabinetTrustList(held.Handle(), held.Path().c_str(), extracted);
}

// The member is found whatever the case of its name. The copy goes into a vntrust folder under the
// installer folder, and that folder grants Everyone nothing.
TEST_F(CabinetTrustListTest, ExtractsTheMemberWhateverItsCase)
{
    std::wstring extracted;
    ASSERT_TRUE(ExtractList(L"other_newlist.cab", extracted));
    EXPECT_EQ(VnTest::ReadFileBytes(extracted), "[VER]\r\n8\r\n[ORG]\r\nOther Org Ltd\r\nVarnex, Inc.\r\n");
    // Safe only after the assert above, because a successful extraction returns a path longer than
    // three characters.
    EXPECT_EQ(extracted.substr(extracted.size() - 3), L".js");
    // Not in the user's temporary folder, which the user's unelevated programs may change while the
    // list is read: in a folder of its own that only administrators may write.
    std::string installer;
    ASSERT_TRUE(GetInstallerFolder(installer));
    const std::string folder(VnPath::Parent(VnFromWide(extracted, CP_ACP)));
    EXPECT_TRUE(VnPath::IsWithin(folder, installer)) << folder;
    EXPECT_EQ(VnPath::FileName(folder).rfind("vntrust", 0), 0u) << folder;
    EXPECT_FALSE(VnTest::ViewOfPath(folder).Grants(VnTest::kEveryoneSid));
    // The copy and its folder are removed by hand so that the extracted-copy counts in the other
    // tests stay steady.
    DeleteFileW(extracted.c_str());
    RemoveDirectoryA(folder.c_str());
    // A cabinet without a list and a file that is not a cabinet both give false.
    EXPECT_FALSE(ExtractList(L"other.cab", extracted));
    EXPECT_FALSE(ExtractList(L"varnex.dll", extracted));
}

} // namespace
