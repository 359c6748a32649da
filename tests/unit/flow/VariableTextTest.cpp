#include "inf/VariableText.h"

#include <gtest/gtest.h>

namespace {

TEST(VariableTextTest, RegistryDefinitionKeepsSubkeyAndNameAsWritten)
{
    struct Case
    {
        const char* definition;
        const char* subkey;
        const char* valueName;
        bool scrambled;
    } cases[] = {
        {"$reg$key=Software\\Varnex\\Product:name=InstallDir", "Software\\Varnex\\Product", "InstallDir",
         false},
        {"$REG$KEY=Software\\Varnex:OFSNAME=Secret", "Software\\Varnex", "Secret", true},
        // The value name runs to the end, colons included.
        {"$reg$key=A:name=B:C", "A", "B:C", false},
    };
    for (const Case& c : cases) {
        VnRegistryVariable variable;
        const char* missing = nullptr;
        ASSERT_TRUE(ParseRegistryVariable(c.definition, &variable, &missing)) << c.definition;
        EXPECT_EQ(variable.subkey, c.subkey);
        EXPECT_EQ(variable.valueName, c.valueName);
        EXPECT_EQ(variable.scrambled, c.scrambled);
    }
}

TEST(VariableTextTest, RegistryDefinitionNamesTheMissingMarker)
{
    struct Case
    {
        const char* definition;
        const char* missing;
    } cases[] = {
        {"$reg$Software\\Varnex:name=X", "key="},
        {"$reg$key=Software\\Varnex name=X", ":"},
        {"$reg$key=Software\\Varnex:value=X", "name="},
        // "name=" before the colon belongs to the subkey, not to the value name.
        {"$reg$key=name=Soft:", "name="},
    };
    for (const Case& c : cases) {
        VnRegistryVariable variable;
        const char* missing = nullptr;
        EXPECT_FALSE(ParseRegistryVariable(c.definition, &variable, &missing)) << c.definition;
        EXPECT_STREQ(missing, c.missing) << c.definition;
    }
}

TEST(VariableTextTest, KindAndDefaultValue)
{
    EXPECT_EQ(VariableKindOf("$REG$key=a:name=b"), VnVariableKind::Registry);
    EXPECT_EQ(VariableKindOf("$Default$:value=C"), VnVariableKind::Default);
    EXPECT_EQ(VariableKindOf("value=C"), VnVariableKind::Unknown);
    EXPECT_EQ(EnvironmentNameOf("%MYVAR%"), "MYVAR");
    EXPECT_EQ(EnvironmentNameOf("MY%VAR"), "MYVAR");

    struct Case
    {
        const char* definition;
        const char* value;
    } cases[] = {
        {"$default$:value=C", "C"},     {"$default$:VALUE:C:\\Program Files", "C"}, // cut at the colon
        {"$default$:value=a=b", "a=b"}, {"$default$:value=first:value=second", "second"},
        {"$default$:other=x", ""},      {"$default$:value=", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultValueOf(c.definition), c.value) << c.definition;
}

TEST(VariableTextTest, ReplacesInNameOrderWithoutRescanningInsertedText)
{
    std::map<std::string, std::string> variables = {{"%A%", "1"}, {"%AB%", "2"}};
    EXPECT_EQ(ReplaceVariables("%A%\\%AB%", variables), "1\\2");

    // A value holding its own name is inserted once, not expanded for ever.
    variables = {{"%X%", "<%X%>"}};
    EXPECT_EQ(ReplaceVariables("%X%%X%", variables), "<%X%><%X%>");

    // Later pairs work on the result of earlier ones; matching is case-sensitive.
    variables = {{"%A%", "%B%"}, {"%B%", "b"}, {"%c%", "no"}};
    EXPECT_EQ(ReplaceVariables("%A% %C%", variables), "b %C%");
}

TEST(VariableTextTest, LongValuesAndManyOccurrencesAreNeverCut)
{
    std::string longValue(600, 'v');
    std::map<std::string, std::string> variables = {{"%V%", longValue}, {std::string(700, 'n'), "short"}};
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "%V%\\";
    std::optional<std::string> result = ReplaceVariables(text + std::string(700, 'n'), variables);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 50 * (longValue.size() + 1) + 5);
    EXPECT_EQ(result->substr(result->size() - 5), "short");
}

// Each level of values that name the next variable many times multiplies the text: without a bound
// a few levels exhaust the memory. Up to the longest path, or the text and all values, is allowed.
TEST(VariableTextTest, ReplacementStopsAtItsBound)
{
    auto repeated = [](const std::string& part, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += part;
        return text;
    };
    const std::map<std::string, std::string> bomb = {{"%A%", repeated("%B%", 173)},
                                                     {"%B%", repeated("%C%", 173)},
                                                     {"%C%", repeated("%D%", 173)},
                                                     {"%D%", repeated("%E%", 173)},
                                                     {"%E%", "x"}};
    EXPECT_FALSE(ReplaceVariables("C:\\%A%", bomb));
    EXPECT_EQ(ReplaceVariables("C:\\%E%", bomb), "C:\\x");

    const std::map<std::string, std::string> wide = {{"%W%", std::string(1000, 'w')}};
    EXPECT_EQ(ReplacementBound("%W%", wide), 32767u);
    EXPECT_EQ(ReplaceVariables(repeated("%W%", 32), wide)->size(), 32000u);
    EXPECT_FALSE(ReplaceVariables(repeated("%W%", 33), wide));

    // Values longer than any path still fit the text they were written for.
    const std::map<std::string, std::string> huge = {{"%H%", std::string(40000, 'h')}};
    EXPECT_EQ(ReplacementBound("%H%\\x", huge), 40055u);
    EXPECT_EQ(ReplaceVariables("%H%\\x", huge)->size(), 40002u);
    EXPECT_FALSE(ReplaceVariables("%H%%H%", huge));
}

} // namespace
