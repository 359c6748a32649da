/*
 * Runs one setup section of a script in factory mode. Its CopyFiles lines copy files from the
 * working folder into the output layout, its AddReg lines go to the registry cache, and every
 * other command is only logged. _RunInfSetup stores the section name in m_setupSection, which the
 * command handlers pass on for their log lines, so it must run before them. Copies resolve folders
 * through m_destinations: by section for a file list, or the default folder for a bare @ name.
 * Every copy target must lie inside the output folder.
 */
#include "factory/InfFileFactoryPrep.h"

#include "factory/SubstitutedDirectoryIds.h"
#include "inf/ops/CabMemberName.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"

namespace {

// A failure stays the result of a walk: a later success must not hide it.
void KeepFirstFailure(DWORD& result, DWORD lineResult)
{
    // While result is 0, a failing code is stored; once result holds an error, later codes, good
    // or bad, leave it alone.
    if (result == ERROR_SUCCESS)
        result = lineResult;
}

} // namespace

DWORD CInfFileFactoryPrep::_RunInfSetup(const char* section, DWORD installType)
{
    m_log.Detail("CInfFileFactoryPrep::_RunInfSetup");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters are invalid");
        return ERROR_INVALID_PARAMETER;
    }
    // The default queue context is created once, on the first call, and reused by later sections.
    if (!m_factoryQueueContext) {
        m_factoryQueueContext = m_setupApi->InitDefaultQueueCallbackEx(nullptr, nullptr, 0);
        if (!m_factoryQueueContext) {
            m_log.Detail("..SetupInitDefaultQueueCallbackEx failed");
            m_log.Error("SetDefaultQueueCallback was unable to set the callback function.");
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    m_setupSection = section;
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    m_log.Detail("Line Count: '%d', Section: '%s'", static_cast<int>(count), section);
    DWORD result = ERROR_SUCCESS;
    for (LONG index = 0; index < count; ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, section, static_cast<DWORD>(index), &line)) {
            DWORD error = GetLastError();
            m_log.Error("SetupGetLineByIndex failed for index %d. GLE %lu", static_cast<int>(index), error);
            // GetLastError may return 0, so ERROR_INVALID_DATA is used then to keep the failure
            // from reading as success.
            KeepFirstFailure(result, error ? error : ERROR_INVALID_DATA);
            break;
        }
        VnText key = _GetStringField(0, &line);
        const char* name = key ? key.get() : "";
        if (strcmp(name, "CopyFiles") == 0) {
            VnText value = _GetStringField(1, &line);
            // A failing command is recorded, but the section's later lines still run.
            KeepFirstFailure(result, CopyFilesCommand(&line, value ? value.get() : nullptr));
        } else if (strcmp(name, "AddReg") == 0) {
            KeepFirstFailure(result, AddRegCommand(&line));
        } else {
            m_log.Detail("Ignoring '%s' command", name);
        }
    }
    return result;
}

DWORD CInfFileFactoryPrep::CopyFilesCommand(INFCONTEXT* line, const char* value)
{
    if (!value || !*value) {
        m_log.Error("Second field in the CopyFiles command is empty.");
        return ERROR_INVALID_DATA;
    }
    // The scope object stays alive for the whole copy, whether a single file or every listed
    // section.
    UseSubstitutedDirectoryIds scope(m_writtenDirIds, m_substitutedDirIds, m_hInf, *m_setupApi, m_log);
    // "@name" copies one file. Otherwise every field names a file-list section: "CopyFiles=A,B"
    // copies sections A and B.
    if (value[0] == '@')
        return CopyIndividualFileCommand(value + 1);
    return _ForEachField(line, m_setupSection.c_str(), &CInfFileFactoryPrep::CopyFileFromSectionCommand);
}

DWORD CInfFileFactoryPrep::AddRegCommand(INFCONTEXT* line)
{
    return _ForEachField(line, m_setupSection.c_str(), &CInfFileFactoryPrep::AddRegEntriesFromSectionCommand);
}

DWORD CInfFileFactoryPrep::_ForEachField(INFCONTEXT* line, const char* section,
                                         DWORD (CInfFileFactoryPrep::*command)(const char*))
{
    DWORD count = m_setupApi->GetFieldCount(line);
    if (count == 0) {
        m_log.Error("Unexpected field count (%lu), expected at least 1.", count);
        return ERROR_INVALID_DATA;
    }
    // Fields are numbered from 1 here. The first failing field stops the rest, unlike the line
    // walks, which go on after a failure.
    for (DWORD index = 1; index <= count; ++index) {
        VnText name = _GetStringField(index, line);
        if (!name) {
            m_log.Error("Failed to get the field text for field index: '%lu', Section: '%s', Line: '%lu.'",
                        index, section, static_cast<unsigned long>(line->Line));
            return ERROR_INVALID_DATA;
        }
        if (DWORD result = (this->*command)(name.get()); result != ERROR_SUCCESS)
            return result;
    }
    return ERROR_SUCCESS;
}

DWORD CInfFileFactoryPrep::CopyIndividualFileCommand(const char* text)
{
    std::string file = text ? text : "";
    if (file.empty()) {
        m_log.Error("[CopyIndividualFileCommand]. Empty file");
        return ERROR_PATH_NOT_FOUND;
    }
    // One trailing backslash is dropped, so "dir\a.dll\" becomes "dir\a.dll"; a text of only "\"
    // is then empty and refused.
    if (file.back() == '\\')
        file.pop_back();
    if (file.empty()) {
        m_log.Error("[CopyIndividualFileCommand]. Invalid file");
        return ERROR_PATH_NOT_FOUND;
    }
    std::string folder;
    size_t slash = file.rfind('\\');
    // A bare name goes to the script's DefaultDestDir, which must be set.
    if (slash == std::string::npos) {
        folder = m_destinations ? m_destinations->GetDefaultFolder() : std::string();
        if (folder.empty()) {
            m_log.Error("No default destination directory set for: '%s'", file.c_str());
            return ERROR_PATH_NOT_FOUND;
        }
    } else {
        // SetupAPI already put the running machine's folders for its own IDs into the text.
        file = _MapMachineFolder(file);
        // A path whose IDs are unknown has no place in the layout: copying nothing is no success.
        if (ExpandDirectoryIds(file) != ERROR_SUCCESS) {
            m_log.Error("[CopyIndividualFileCommand]. Unable to expand the directory ids of '%s'", text);
            return ERROR_PATH_NOT_FOUND;
        }
        // After expansion, the part before the last backslash is the folder and the rest is the
        // file name: "C:\out\SR\a.dll" splits into "C:\out\SR" and "a.dll".
        slash = file.rfind('\\');
        folder = file.substr(0, slash);
        file = file.substr(slash + 1);
    }
    m_log.Detail("Copy file: '@%s' to '%s'", file.c_str(), folder.c_str());
    // The empty source name makes CopyFileToFolder copy the working-folder file of the same name.
    return CopyFileToFolder(file.c_str(), "", folder.c_str());
}

DWORD CInfFileFactoryPrep::CopyFileFromSectionCommand(const char* section)
{
    LONG count = m_setupApi->GetLineCount(m_hInf, section);
    m_log.Detail("Line Count (# files): '%d', Section: '%s'", static_cast<int>(count), section);
    DWORD result = ERROR_SUCCESS;
    for (LONG index = 0; index < count; ++index) {
        INFCONTEXT line = {};
        if (!m_setupApi->GetLineByIndex(m_hInf, section, static_cast<DWORD>(index), &line)) {
            DWORD error = GetLastError();
            m_log.Error("[CopyFileFromSectionCommand] SetupGetLineByIndex failed for index %d. GLE %lu",
                        static_cast<int>(index), error);
            KeepFirstFailure(result, error ? error : ERROR_INVALID_DATA);
            // A line that cannot be read ends the section at once; the result is the first
            // failure, which may belong to an earlier line.
            return result;
        }
        std::string folder;
        // Each line of a section without a destination folder is skipped with a warning and does
        // not count as a failure.
        if (!m_destinations || !m_destinations->FindSectionFolder(section, folder)) {
            m_log.Warning("Unable to find the destination directory for section '%s'", section);
            continue;
        }
        VnText destination = _GetStringField(1, &line);
        VnText source = _GetStringField(2, &line);
        m_log.Detail("Copy File. Destination File: '%s', Source File: '%s', Destination Directory: '%s'.",
                     destination ? destination.get() : "", source ? source.get() : "", folder.c_str());
        KeepFirstFailure(result, CopyFileToFolder(destination ? destination.get() : "",
                                                  source ? source.get() : "", folder.c_str()));
    }
    return result;
}

DWORD CInfFileFactoryPrep::CopyFileToFolder(const char* destinationFile, const char* sourceFile,
                                            const char* folder)
{
    if (!destinationFile || !*destinationFile || !folder || !*folder) {
        m_log.Error("File or destination folder can not be empty.");
        return ERROR_FILE_NOT_FOUND;
    }
    std::string target = VnPath::Join(folder, destinationFile);
    // The name must be a safe member name and the joined path must stay inside the output folder.
    // Both are checked before any directory is created.
    if (!VnCab::IsSafeMemberName(destinationFile) || !_IsInsideOutputFolder(target)) {
        m_log.Error("'%s' would be copied outside the output folder %s", target.c_str(),
                    OutputFolder().c_str());
        return ERROR_ACCESS_DENIED;
    }
    DWORD created = VnWide::CreateDirectoryPath(std::string(VnPath::Parent(target)).c_str());
    // A failure to create the folder is only a warning; if the folder is really missing, the copy
    // below returns its own error.
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS)
        m_log.Warning("VnCreateDirectory failed to create the destination directory: '%s'. Error: '%ld'",
                      std::string(VnPath::Parent(target)).c_str(), static_cast<long>(created));
    const char* sourceName = (sourceFile && *sourceFile) ? sourceFile : destinationFile;
    std::string source = VnPath::Join(m_workingFolder, sourceName);
    // The source is recorded before the copy, so it stays recorded even when the copy then fails.
    RecordCopiedFile(sourceName, m_workingFolder.c_str());
    m_log.Detail("Copying: '%s' to '%s'", source.c_str(), target.c_str());
    // FALSE lets an existing target be overwritten. An error of 0 is turned into
    // ERROR_FILE_NOT_FOUND so that it cannot read as success.
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
        DWORD error = GetLastError();
        m_log.Error("CopyFile failed with error: '%lu'.", error);
        return error ? error : ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}
