// A service and the files of its binary, in the order of a main section: installing, "createservice"
// looks for a plain binary name only among the files that earlier "setup" and "vercopy" lines placed (the
// first whose name holds it); uninstalling, a binary removed before its service is stopped is in use.
#include "programs/vnlint/checks/LintContext.h"

#include "inf/VariableText.h"
#include "inf/ops/FileOpsText.h"
#include "inf/script/MainSections.h"
#include "inf/script/ScriptText.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// A file a main-section line places or removes, by its name.
struct VnLineFile
{
    std::string name;
    const VnCommandUse* use;
};

// The target names of a setup section's files: CopyFiles installing, DelFiles uninstalling.
void SetupFileNames(CVnLint& lint, const VnCommandUse& use, std::vector<VnLineFile>& files)
{
    const char* directive = use.uninstall ? "DelFiles" : "CopyFiles";
    for (const VnScriptLine& line : use.section->lines) {
        if (!VnSameIgnoringCase(lint.Text(line, 0), directive))
            continue;
        for (size_t i = 1; i <= lint.Values(line); ++i) {
            const std::string name = lint.Text(line, i);
            if (name.size() > 1 && name.front() == '@') {
                files.push_back({name.substr(1), &use});
                continue;
            }
            const VnScriptSection* named =
                name.empty() ? nullptr : lint.Script().Find(*lint.Script().WideField(line, i));
            if (named)
                for (const VnScriptLine& fileLine : named->lines)
                    files.push_back({lint.Text(fileLine, 1), &use});
        }
    }
}

// The names of the files a main-section line places (installing) or removes (uninstalling), as its row
// says its fields name them.
std::vector<VnLineFile> FilesOf(CVnLint& lint, const VnCommandUse& use)
{
    std::vector<VnLineFile> files;
    switch (use.command->places) {
    case VnPlacedFiles::CopyFilesTargets:
        SetupFileNames(lint, use, files);
        break;
    case VnPlacedFiles::KeyName:
    case VnPlacedFiles::KeyNameOrTargetFile:
        for (const VnScriptLine& line : use.section->lines) {
            const std::string destination = lint.Text(line, 1);
            const bool renamed =
                use.command->places == VnPlacedFiles::KeyNameOrTargetFile && VnIsTargetFileForm(destination);
            files.push_back({renamed ? VnLastLevel(destination) : lint.Text(line, 0), &use});
        }
        break;
    case VnPlacedFiles::FolderTree:
    case VnPlacedFiles::NothingPlaced:
        break;
    }
    std::erase_if(files, [](const VnLineFile& file) { return file.name.empty(); });
    return files;
}

// The binary name a service section's first line gives, when it is a plain name the engine looks up
// among the copied files.
std::optional<std::string> PlainBinary(CVnLint& lint, const VnScriptSection& section)
{
    const std::string key = section.lines.empty() ? std::string() : lint.Text(section.lines.front(), 0);
    if (key.empty() || key.find('\\') != std::string::npos || lint.IsFullPath(key))
        return std::nullopt;
    return key;
}

// The first file whose name holds the binary name, as the engine's search compares them.
const VnLineFile* Holding(const std::vector<VnLineFile>& files, const std::string& binary)
{
    const std::string folded = LowerAscii(binary);
    for (const VnLineFile& file : files)
        if (LowerAscii(file.name).find(folded) != std::string::npos)
            return &file;
    return nullptr;
}

bool IsService(VnCommand command)
{
    return command == VnCommand::CreateService || command == VnCommand::CreateService2;
}

class CServiceFiles
{
public:
    explicit CServiceFiles(CVnLint& lint) : m_lint(lint) {}

    void CheckMainSection(const std::vector<const VnCommandUse*>& uses)
    {
        std::vector<VnLineFile> searched;
        std::vector<VnLineFile> notSearched;
        std::vector<VnLineFile> later;
        for (const VnCommandUse* use : uses)
            if (InSearch(*use))
                for (VnLineFile& file : FilesOf(m_lint, *use))
                    later.push_back(std::move(file));
        for (const VnCommandUse* use : uses) {
            if (IsService(use->command->command)) {
                if (std::optional<std::string> binary = PlainBinary(m_lint, *use->section))
                    use->uninstall ? CheckRemoval(*use, *binary, searched)
                                   : CheckFound(*use, *binary, searched, notSearched, later);
                continue;
            }
            for (VnLineFile& file : FilesOf(m_lint, *use))
                (InSearch(*use) ? searched : notSearched).push_back(std::move(file));
        }
    }

private:
    // The files the engine searches a binary among (installing) or that are gone (uninstalling).
    static bool InSearch(const VnCommandUse& use)
    {
        return use.uninstall || use.command->command != VnCommand::RenCopy;
    }

    void CheckFound(const VnCommandUse& use, const std::string& binary,
                    const std::vector<VnLineFile>& searched, const std::vector<VnLineFile>& notSearched,
                    const std::vector<VnLineFile>& later)
    {
        if (Holding(searched, binary))
            return;
        if (const VnLineFile* placed = Holding(later, binary);
            placed && m_reported.insert(use.line->number).second)
            m_lint.Error(
                use.line->number, "service-binary",
                "'" + VnShown(binary) + "' is placed only by line " +
                    std::to_string(placed->use->line->number) +
                    ", after this one: the engine looks for a service's binary among the files placed "
                    "before, does not find it and fails the line with 2; put this line after line " +
                    std::to_string(placed->use->line->number));
        const VnLineFile* placed = Holding(notSearched, binary);
        const unsigned definition = use.section->lines.front().number;
        if (!placed || Holding(later, binary) || !m_reported.insert(definition).second)
            return;
        m_lint.Error(
            definition, "service-binary",
            "'" + VnShown(binary) + "' is placed by rencopy (line " +
                std::to_string(placed->use->line->number) +
                "), but the engine looks for a service's binary only among the files of setup and vercopy "
                "lines: it does not find it and fails the line with 2; copy the binary with vercopy or "
                "setup, or write its full path as the key");
    }

    void CheckRemoval(const VnCommandUse& use, const std::string& binary,
                      const std::vector<VnLineFile>& removed)
    {
        const VnLineFile* file = Holding(removed, binary);
        if (!file || !m_reported.insert(file->use->line->number).second)
            return;
        m_lint.Warning(file->use->line->number, "uninstall-order",
                       "this line removes '" + VnShown(file->name) +
                           "', the binary of the service that line " + std::to_string(use.line->number) +
                           " stops and deletes only later: the file is in use and goes only at the restart; "
                           "put the service's line first");
    }

    CVnLint& m_lint;
    std::set<unsigned> m_reported;
};

} // namespace

void VnCheckServiceFiles(CVnLint& lint)
{
    std::map<const VnScriptLine*, const VnCommandUse*> byLine;
    for (const VnCommandUse& use : lint.CommandUses())
        if (use.section)
            byLine[use.line] = &use;
    CServiceFiles check(lint);
    for (const VnScriptSection& main : lint.Script().Sections()) {
        if (VnMainSectionBase(main.name) == VnMainBase::None)
            continue;
        std::vector<const VnCommandUse*> uses;
        for (const VnScriptLine& line : main.lines)
            if (auto found = byLine.find(&line); found != byLine.end())
                uses.push_back(found->second);
        check.CheckMainSection(uses);
    }
}
