/*
 * Checks the naming rules for factory cabinets and packages. These cover the search patterns built
 * from a base folder, architecture and OS version; the destination code at the end of a file name
 * and the folder it maps to; the text manifest listing files per cabinet; and CCabinetRegistry's
 * record of which files each registered cabinet supplied.
 */
#include "factory/CabManifest.h"
#include "factory/FactoryCabs.h"
#include "platform/TextConvert.h"
#include "platform/WellKnownFolders.h"

#include <gtest/gtest.h>

namespace {

TEST(FactoryCabs, SearchesCabinetsBeforePackagesAndVersionsBeforeCommon)
{
    // For x64 10.0 the order is the version-specific .cab, the common .cab, then the same two as
    // .pam. In the next check, false selects x86, and 6 and 1 become "6_1".
    std::vector<VnFactorySearch> searches = VnFactorySearches("C:\\base", true, 10, 0);
    ASSERT_EQ(4u, searches.size());
    EXPECT_EQ("C:\\base\\Factory\\*_x64_10_0_*.cab", searches[0].pattern);
    EXPECT_EQ("C:\\base\\Factory\\*_x64_Common_*.cab", searches[1].pattern);
    EXPECT_EQ("C:\\base\\Factory\\*_x64_10_0_*.pam", searches[2].pattern);
    EXPECT_EQ("C:\\base\\Factory\\*_x64_Common_*.pam", searches[3].pattern);
    EXPECT_EQ("pam", searches[3].extension);
    EXPECT_EQ("C:\\base\\Factory\\*_x86_6_1_*.cab", VnFactorySearches("C:\\base", false, 6, 1)[0].pattern);
}

TEST(FactoryCabs, TheCodeBeforeTheExtensionNamesTheDestination)
{
    EXPECT_EQ("PF", VnFactoryDestinationCode("Prod_x86_6_1_Main_PF.cab").value_or("-"));
    EXPECT_EQ("AU", VnFactoryDestinationCode("Prod_x86_Common_AU.pam").value_or("-"));
    // The code is the two characters before the extension, so "x_a.cab" gives "_a". A name whose
    // stem is only those two characters, as in "_a.cab", or an empty name gives none.
    EXPECT_EQ("_a", VnFactoryDestinationCode("x_a.cab").value_or("-"));
    EXPECT_FALSE(VnFactoryDestinationCode("_a.cab"));
    EXPECT_FALSE(VnFactoryDestinationCode(""));

    const VnWellKnownFolders& folders = GetWellKnownFolders();
    // The 64-bit view's program files folder, whatever this 32-bit process is shown.
    EXPECT_EQ(VnFromWide(folders.programFilesDir, CP_ACP), VnFactoryDestinationFolder("pf").value_or("-"));
    EXPECT_EQ(VnFromWide(folders.allUsersProfile, CP_ACP), VnFactoryDestinationFolder("AU").value_or("-"));
    EXPECT_EQ(VnFromWide(folders.commonProgramFilesX86, CP_ACP),
              VnFactoryDestinationFolder("C6").value_or("-"));
    for (const char* code : {"SR", "AD", "P6", "CF", "CW", "PV"})
        EXPECT_TRUE(VnFactoryDestinationFolder(code)) << code;
    // Codes must be one of the known two-letter codes, matched without case, since "pf" works;
    // "P", "PFX" and the empty code are refused.
    for (const char* code : {"ZZ", "P", "PFX", ""})
        EXPECT_FALSE(VnFactoryDestinationFolder(code)) << code;
}

TEST(CabManifest, MergesRunsIntoSectionsNamedWithoutTheModuleFolder)
{
    // Comments, blank lines and lines before any section are dropped, names are trimmed, and CRLF
    // and LF endings both parse.
    VnCabManifest manifest = VnParseCabManifest("; comment\r\n"
                                                "stray=before any section\n"
                                                "\n[product.cab]\r\n"
                                                "  a.dll  \r\n"
                                                "b.dll\n"
                                                "[other.cab]\n"
                                                "c.dll");
    EXPECT_EQ((VnCabManifest{{"product.cab", {"a.dll", "b.dll"}}, {"other.cab", {"c.dll"}}}), manifest);

    std::vector<VnCabinetEntry> entries = {
        {"C:\\Kit\\product.cab", "C:\\Temp\\w", {"b.dll", "d.dll"}},
        {"D:\\Elsewhere\\new.cab", "C:\\Temp\\w", {}},
    };
    // A cabinet inside the kit folder, compared without case, has its files added to its section
    // by file name. A cabinet elsewhere gets a section named by its full path, even when it has no
    // files.
    VnMergeCabManifest(manifest, entries, "c:\\kit");
    EXPECT_EQ((std::set<std::string>{"a.dll", "b.dll", "d.dll"}), manifest["product.cab"]);
    EXPECT_EQ(1u, manifest.count("D:\\Elsewhere\\new.cab"));

    // Formatting and parsing again gives the same manifest. The text uses LF endings and lists
    // names in set order.
    std::string text = VnFormatCabManifest(manifest);
    EXPECT_EQ(manifest, VnParseCabManifest(text));
    EXPECT_NE(std::string::npos, text.find("\n[product.cab]\na.dll\nb.dll\nd.dll\n"));
    // A line longer than the reader takes is cut, not lost.
    EXPECT_EQ(1023u, VnParseCabManifest("[s]\n" + std::string(3000, 'x'))["s"].begin()->size());
}

TEST(CabinetRegistry, RecordsEachUsedFileOnceForTheCabinetsOfItsFolder)
{
    // Cabinet paths compare without case, so the second Add of a.cab fails and its folder stays
    // C:\Work. RecordFile credits a file to the cabinet of a matching folder once, regardless of
    // case. y.dll, from a folder with no cabinet, is credited to none.
    CCabinetRegistry registry;
    EXPECT_TRUE(registry.Add("C:\\Kit\\a.cab", "C:\\Work"));
    EXPECT_FALSE(registry.Add("c:\\kit\\A.CAB", "C:\\Other"));
    EXPECT_TRUE(registry.Add("C:\\Kit\\b.cab", "C:\\Other"));
    registry.RecordFile("x.dll", "c:\\work");
    registry.RecordFile("X.DLL", "C:\\Work");
    registry.RecordFile("y.dll", "C:\\Elsewhere");
    std::vector<VnCabinetEntry> entries = registry.Entries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(std::vector<std::string>{"x.dll"}, entries[0].files);
    EXPECT_TRUE(entries[1].files.empty());
}

} // namespace
