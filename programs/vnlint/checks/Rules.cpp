/*
 * Holds the fixed table of every rule vnlint reports by, each a name and a one-sentence summary.
 * VnRules hands out the whole table in its written order, and VnFindRule looks one rule up by
 * name. Both point into the same static array, so a returned span or pointer stays valid for the
 * whole program.
 */
#include "programs/vnlint/checks/Rules.h"

namespace {

// The order here is the order VnRules gives, and so the order of any list built from it. The 42
// names are distinct, lower case and hyphenated. The text checks report under "continuation" and
// "encoding", which are spelled exactly as here. A repeated name would make VnFindRule return only
// its first entry.
constexpr VnRule kRules[] = {
    {"read", "A file SetupAPI refuses to open"},
    {"not-engine-script", "A file without installer_config and main sections: not a script for the engine"},
    {"unknown-rule", "A vnlint comment naming a rule or instruction vnlint does not have"},
    {"unknown-command", "A main-section command the engine does not know"},
    {"no-command", "A main-section line without section=command"},
    {"missing-section", "A section a line names that the script lacks"},
    {"empty-section", "A section a line names that has no lines"},
    {"continuation", "A line ending in a backslash, which SetupAPI joins to the next"},
    {"missing-appid", "installer_config without AppID"},
    {"version", "A version the engine cannot compare, or a bad installed-version key"},
    {"unwritten-version",
     "An installed-version key whose value the script never writes as the engine reads it"},
    {"unknown-config-key", "A configuration key the engine ignores"},
    {"config-value", "A configuration key without value or given twice"},
    {"flag", "A flag the engine reads as off or on against what it seems to say"},
    {"variable", "An environment-variable line the engine skips"},
    {"dirid", "A directory ID the engine cannot use or nobody sets"},
    {"undefined-variable", "A %name% reference nothing replaces"},
    {"number", "A number the engine reads differently from what is written"},
    {"field-count", "A missing field the engine needs, or fields it ignores"},
    {"field-limit", "A field beyond the engine's length limit"},
    {"path", "A path the engine reads differently from what it seems to name"},
    {"path-length", "A path longer than 259 characters"},
    {"missing-file", "A file the script takes from its kit that is not there"},
    {"rencopy-target", "A rencopy destination the engine reads as a folder"},
    {"shared-module", "A vercopy base other products' versions share"},
    {"exit-codes", "Exit-code lists that do not do what they seem to"},
    {"service", "A service section the engine cannot carry out as written"},
    {"service-binary", "A service binary the engine does not find among the files placed before it"},
    {"registry", "A registry line the engine cannot carry out as written"},
    {"permissions", "A permissions section the engine cannot carry out as written"},
    {"setup", "A setup directive the engine does not carry out"},
    {"progress-dll", "A progress_dll section the engine reads differently"},
    {"shared-package", "A shared package without its packages"},
    {"script-where-users-write",
     "A script kept or read where users may write, which the engine refuses to read"},
    {"uninstall", "A command that fails, does nothing, or grants again, when uninstalling"},
    {"uninstall-order", "An uninstall line that removes a service's binary before the service is stopped"},
    {"uninstall-twin", "A system that uninstalls with a more general section than it installs with"},
    {"missing-twin", "A section for one Windows whose sibling architecture falls back to a more general one"},
    {"no-uninstall", "An install section without an uninstall section for the same systems"},
    {"unreached-target", "A system no install section reaches"},
    {"unused-main-section", "A section named like a main section that no system runs"},
    {"encoding", "Characters the engine's code page reads differently"},
};

} // namespace

// The span takes its length from the array itself, so adding a row needs no count to change.
std::span<const VnRule> VnRules()
{
    return kRules;
}

// Scans the table front to back with an exact string_view comparison. So "Encoding" or "encoding "
// finds nothing and gives null, and so does an empty name, since no rule has one.
const VnRule* VnFindRule(std::string_view name)
{
    for (const VnRule& rule : kRules)
        if (rule.name == name)
            return &rule;
    return nullptr;
}
