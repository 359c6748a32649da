#pragma once
// The checks of the sections the main-section commands name, one function per family of commands.
#include "programs/vnlint/checks/LintContext.h"

#include <initializer_list>

// A section and how the main sections use it.
struct VnNamedSection
{
    const VnScriptSection& section;
    VnCommand command;
    bool installs;
    bool uninstalls;
};

void VnCheckFileSection(CVnLint& lint, const VnNamedSection& named);
void VnCheckSubScriptSection(CVnLint& lint, const VnNamedSection& named);
void VnCheckServiceSection(CVnLint& lint, const VnNamedSection& named);
void VnCheckProgramSection(CVnLint& lint, const VnNamedSection& named);
void VnCheckPermissionSection(CVnLint& lint, const VnNamedSection& named);
void VnCheckRegistrySection(CVnLint& lint, const VnNamedSection& named);
void VnCheckSetupSection(CVnLint& lint, const VnNamedSection& named);

// Fields after the ones a section format reads are ignored.
void VnWarnIgnoredFields(CVnLint& lint, const VnScriptLine& line, size_t used, std::string_view format);
// A line of a command's section: the fields from 0 on that the engine needs (a missing one fails the
// line, which stops the section), and how many after the key it reads. True when none is missing.
bool VnCheckFields(CVnLint& lint, const VnScriptLine& line, std::string_view command,
                   std::initializer_list<std::string_view> required, size_t used);
