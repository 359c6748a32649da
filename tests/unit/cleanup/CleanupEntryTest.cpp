// The kinds of the cleanup list's entries as text: what earlier engines and installed products read.
#include "cleanup/CleanupEntry.h"

#include <gtest/gtest.h>

namespace {

using Kind = VnCleanupEntry::Kind;

// Every value the engine writes, as it wrote it before the kinds were a type.
TEST(CleanupEntry, ValuesAreTheTextEarlierEnginesWrote)
{
    const struct
    {
        VnCleanupEntry entry;
        const char* value;
    } cases[] = {
        {VnCleanupEntry::Delete(), "0"},
        {VnCleanupEntry::DeleteWithParent(), "1"},
        {VnCleanupEntry::Run("", "/remove /quiet"), "2,/remove /quiet"},
        {VnCleanupEntry::Run("", "/s \"C:\\P\\a.dll\""), "2,/s \"C:\\P\\a.dll\""},
        {VnCleanupEntry::Run("", "-regserver"), "2,-regserver"},
        {VnCleanupEntry::Run("", ""), "2,"},
        {VnCleanupEntry::Run("0123abcd", "/x=1,y"), "2:0123abcd,/x=1,y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.Value(), c.value);
        const VnCleanupEntry read = VnCleanupEntry::Parse(c.value);
        EXPECT_EQ(read.kind, c.entry.kind) << c.value;
        EXPECT_EQ(read.fingerprint, c.entry.fingerprint) << c.value;
        EXPECT_EQ(read.arguments, c.entry.arguments) << c.value;
    }
}

// The cleanup run reads the kind from the first character, as every engine did: whatever else a list
// holds (a hand edit, an earlier engine's "2" without a comma) is read so.
TEST(CleanupEntry, ValuesFromElsewhereReadAsEveryEngineReadThem)
{
    const struct
    {
        const char* value;
        Kind kind;
        const char* fingerprint;
        const char* arguments;
    } cases[] = {
        {"", Kind::Delete, "", ""},    {"x", Kind::Delete, "", ""},
        {"01", Kind::Delete, "", ""},  {"10", Kind::DeleteWithParent, "", ""},
        {"2", Kind::Run, "", ""},      {"2 ,/q", Kind::Run, "", "/q"},
        {"2:fp", Kind::Run, "fp", ""}, {"2:fp,", Kind::Run, "fp", ""},
    };
    for (const auto& c : cases) {
        const VnCleanupEntry read = VnCleanupEntry::Parse(c.value);
        EXPECT_EQ(read.kind, c.kind) << c.value;
        EXPECT_EQ(read.fingerprint, c.fingerprint) << c.value;
        EXPECT_EQ(read.arguments, c.arguments) << c.value;
        EXPECT_EQ(read.Deletes(), c.kind != Kind::Run) << c.value;
    }
}

} // namespace
