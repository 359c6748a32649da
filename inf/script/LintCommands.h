#pragma once
// The checks of the sections the main-section commands name, one function per family of commands.
#include "inf/script/LintContext.h"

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
// The line lacks a field the engine needs: it fails the line, which stops the section.
void VnRequireField(CVnLint& lint, const VnScriptLine& line, size_t index, std::string_view what,
                    std::string_view command);
