/*
 * Tests that sub-INF recursion always ends: a script that runs itself directly, through its
 * private copy, 200 times on threads, through a two-script chain, or while uninstalling, fails
 * with result 3 instead of looping. A chain of scripts stops after eight levels below the master.
 * RunsNext builds every script so that install and uninstall both run [Next], and sets a variable
 * named after a tag, which the tests check through Ran.
 */
#include "SubInfFixture.h"

#include <string>

namespace {

// A script whose install and uninstall both run the sub-INF section [Next] with the command.
std::string RunsNext(const std::string& command, const std::string& lines, const std::string& tag)
{
    // For example, RunsNext("runinf", "s1.inf=x\n", "S0") sets %VNSUB_S0% and makes both
    // Install_NT and Uninstall_NT run Next=runinf over the line s1.inf=x.
    return "[env-var]\n%VNSUB_" + tag + "%=$default$:value=ran\n[Install_NT]\nNext=" + command +
           "\n[Uninstall_NT]\nNext=" + command + "\n[Next]\n" + lines;
}

std::string Repeated(int count, const std::string& line)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

} // namespace

TEST_F(SubInfTest, AScriptThatRunsAScriptAboveItFailsInsteadOfRunningForEver)
{
    // second.inf runs self.inf, so "a chain back to the first" loops through two scripts.
    WriteScript("second.inf", RunsNext("runinf", "self.inf=x\n", "SECOND"));
    struct Case
    {
        const char* name;
        std::string script;
        DWORD installType;
        BOOL copyToTemp;
        const char* failedSection;
    } cases[] = {
        {"runinf of itself", RunsNext("runinf", "self.inf=x\n", "SELF"), VN_INSTALL, FALSE, "Next"},
        {"runinf2 of its private copy", RunsNext("runinf2", "self.inf=self.inf\n", "SELF"), VN_INSTALL, TRUE,
         "Next"},
        {"runinfasync of itself, 200 times",
         RunsNext("runinfasync", Repeated(200, "self.inf=self.inf"), "SELF"), VN_INSTALL, FALSE, "Next"},
        {"a chain back to the first", RunsNext("runinf", "second.inf=x\n", "SELF"), VN_INSTALL, FALSE,
         "Next"},
        // An uninstallation fails no line on a child; the refusal raises its result.
        {"runinf of itself while uninstalling",
         RunsNext("runinf", "self.inf=\"" + Path("self.inf") + "\"\n", "SELF"), VN_UNINSTALL, FALSE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites self.inf with its own script before opening it.
        auto parent = Open(WriteScript("self.inf", c.script), c.installType, c.copyToTemp);
        EXPECT_EQ(parent->Run(c.installType), 3u);
        EXPECT_EQ(parent->GetFailedSection(), c.failedSection);
    }
}

TEST_F(SubInfTest, ScriptsNestAtMostEightLevelsBelowTheMaster)
{
    // Writes s0 to s9, each running the next; s10 is never written.
    for (int level = 0; level <= 9; ++level)
        WriteScript(
            "s" + std::to_string(level) + ".inf",
            RunsNext("runinf", "s" + std::to_string(level + 1) + ".inf=x\n", "S" + std::to_string(level)));
    auto master = Open(Path("s0.inf"));

    EXPECT_EQ(master->Run(VN_INSTALL), 3u);
    // The master s0 plus eight nested levels reaches s8, so s9 is refused and the failure lands on
    // the Next section.
    EXPECT_TRUE(Ran("S8"));
    EXPECT_FALSE(Ran("S9"));
    EXPECT_EQ(master->GetFailedSection(), "Next");
}
