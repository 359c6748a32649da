// The "extractcab" command: each line names a cabinet that is unpacked into the working folder.
#include "inf/InfFile.h"
#include "cleanup/QueuedDeletions.h"
#include "inf/ModuleGate.h"
#include "inf/ops/CabExtractor.h"
#include "inf/ops/CabMemberName.h"
#include "platform/FilePrimitives.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/ProcessSettings.h"
#include "platform/RuntimeFunctions.h"
#include "platform/TextConvert.h"
#include "platform/WriteJudge.h"
#include "platform/StepClock.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace {

using GetFinalPathNameByHandleWFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// The member table of the held cabinet, read through a read-only view of the whole file.
VnCab::ScanReport ScanCabinetFile(HANDLE file)
{
    VnCab::ScanReport unreadable;
    unreadable.result = VnCab::ScanResult::Corrupt;
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file, &size))
        return unreadable;
    if (size.QuadPart == 0)
        return VnCab::ScanCabinet(nullptr, 0);
    CHandle mapping(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping)
        return unreadable;
    auto unmap = [](void* view) { UnmapViewOfFile(view); };
    std::unique_ptr<void, decltype(unmap)> view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0), unmap);
    if (!view)
        return unreadable;
    return VnCab::ScanCabinet(static_cast<const uint8_t*>(view.get()), static_cast<size_t>(size.QuadPart));
}

// advpack's ExtractFiles answers S_OK for members it could not write whole (Wine's, on a full disk),
// and FDI does not stop either: every member must be there with the size its file table gives.
bool MembersAreWhole(const CLogger& log, const VnCab::ScanReport& scan, const char* folder)
{
    const std::wstring base = VnToWide(folder, CP_ACP);
    for (size_t i = 0; i < scan.names.size(); ++i) {
        std::string name = scan.names[i];
        std::replace(name.begin(), name.end(), '/', '\\');
        const UINT codePage = (scan.attributes[i] & VnCab::kAttributeNameIsUtf8) ? CP_UTF8 : CP_ACP;
        WIN32_FILE_ATTRIBUTE_DATA found{};
        if (!GetFileAttributesExW((base + L"\\" + VnToWide(name, codePage)).c_str(), GetFileExInfoStandard,
                                  &found))
            found = WIN32_FILE_ATTRIBUTE_DATA{};
        if (found.nFileSizeHigh != 0 || found.nFileSizeLow != scan.sizes[i]) {
            log.Error("..%s was not extracted whole into %s: %lu of %lu bytes", scan.names[i].c_str(), folder,
                      found.nFileSizeLow, static_cast<unsigned long>(scan.sizes[i]));
            return false;
        }
    }
    return true;
}

// The working folder first, then the folder of the main script; a full path is used as it is.
DWORD FindCabinet(const CLogger& log, const std::string& workingFolder, const char* key, std::string& cabinet)
{
    bool relative = VnRuntime::PathIsRelativeA(key) != FALSE;
    log.Detail("..Trying to extract %s", key);
    if (!relative && IsExistingFile(key)) {
        log.Detail("..%s specifies the full path to the cab. Use it as is", key);
        cabinet = key;
        return ERROR_SUCCESS;
    }
    cabinet = VnPath::Join(workingFolder, key);
    if (IsExistingFile(cabinet.c_str()))
        return ERROR_SUCCESS;
    std::unique_ptr<char[]> workFile(new (std::nothrow) char[MAX_PATH]());
    if (!workFile) {
        log.Critical("FATAL. Not enough memory");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (VnProcessSettings().GetWorkFile(workFile.get(), MAX_PATH) == ERROR_SUCCESS && workFile[0]) {
        cabinet = VnPath::Join(VnPath::Parent(workFile.get()), key);
        if (IsExistingFile(cabinet.c_str()))
            return ERROR_SUCCESS;
    }
    log.Error("CAB file '%s' does not exist.", key);
    return ERROR_FILE_NOT_FOUND;
}

// The path the system opened for the held cabinet, links resolved: what the trust-protection component
// is told.
DWORD GetFinalPath(const CLogger& log, const CHeldFile& file, std::wstring& finalPath)
{
    auto getFinalPath =
        GetProc<GetFinalPathNameByHandleWFn>(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW");
    if (!getFinalPath) {
        // Systems before Vista have no links to resolve.
        finalPath = file.Path();
        return ERROR_SUCCESS;
    }
    DWORD size = getFinalPath(file.Handle(), nullptr, 0, FILE_NAME_NORMALIZED);
    if (size == 0) {
        log.Error("GetFinalPathNameByHandle failed. Error: %d", static_cast<int>(GetLastError()));
        return ERROR_FILE_NOT_FOUND;
    }
    std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[size + 1]());
    if (!buffer) {
        log.Error("Out of memory");
        return ERROR_OUTOFMEMORY;
    }
    DWORD written = getFinalPath(file.Handle(), buffer.get(), size + 1, FILE_NAME_NORMALIZED);
    if (written == 0 || written > size) {
        log.Error("GetFinalPathNameByHandleW failed. dwRet = %u, Error: %d", static_cast<unsigned>(written),
                  static_cast<int>(GetLastError()));
        return ERROR_PATH_NOT_FOUND;
    }
    finalPath.assign(buffer.get(), written);
    return ERROR_SUCCESS;
}

void DeleteCabinet(const CLogger& log, const std::string& cabinet)
{
    log.Detail("..Deleting CAB file %s", cabinet.c_str());
    if (VnDeleteLoggingQueued(log, DeleteMatchingFiles, cabinet.c_str(), FALSE))
        log.Detail("..Successfully deleted file %s", cabinet.c_str());
    else
        log.Warning("..Unable to delete file %s. Error: %d", cabinet.c_str(),
                    static_cast<int>(GetLastError()));
}

} // namespace

DWORD CInfFile::_ExtractCABS(const char* section, DWORD installType)
{
    m_log.Detail("In CInfFile::_ExtractCABS()");
    if (!section || !*section || installType == 0) {
        m_log.Error("Parameters to CInfFile::_ExtractCABS() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    if (installType & VN_UNINSTALL) {
        m_log.Warning(
            "We are uninstalling. There is no support to extract cabs while uninstalling. Exiting..");
        return ERROR_SUCCESS;
    }
    DWORD result = _BrowseSection(section, &CInfFile::_ExtractCabFile, installType);
    m_log.Detail("CInfFile::_ExtractCABS() returns %d", static_cast<int>(result));
    return result;
}

DWORD CInfFile::_ExtractCabFile(const char* key, const char*, ULONG_PTR, INFCONTEXT*)
{
    CVnStepScope unpacking(VnStep::Unpacking);
    m_log.Detail("In CInfFile::_ExtractCabFile()");
    if (!key || !*key) {
        m_log.Error("Parameters to CInfFile::_ExtractCabFile() are incorrect");
        return ERROR_INVALID_PARAMETER;
    }
    std::string cabinet;
    CHeldFile held;
    DWORD result = FindCabinet(m_log, m_workingFolder, key, cabinet);
    if (result == ERROR_SUCCESS)
        result = HoldCabinet(cabinet.c_str(), held);
    if (result != ERROR_SUCCESS)
        return result;
    m_log.Detail("..Extracting CAB files from %s to %s", cabinet.c_str(), m_workingFolder.c_str());
    DWORD extracted = ExtractCabFile(cabinet.c_str(), held, m_workingFolder.c_str());
    held.Release();
    // A file that did not unpack may be no cabinet at all, and any file a line names can be: only a
    // cabinet whose files are out is a setup file to delete.
    if (extracted == 0 && VnProcessSettings().DeleteSetupFiles)
        DeleteCabinet(m_log, cabinet);
    // A cabinet that did not unpack leaves the following commands without their files.
    if (extracted != 0) {
        m_log.Error("Extracting CAB file %s failed: %s (%u)", cabinet.c_str(),
                    CabErrorText(static_cast<int>(extracted)), static_cast<unsigned>(extracted));
        m_log.Detail("CInfFile::_ExtractCabFile() returns %d", static_cast<int>(ERROR_INSTALL_FAILURE));
        return ERROR_INSTALL_FAILURE;
    }
    m_log.Detail("CInfFile::_ExtractCabFile() returns 0");
    return ERROR_SUCCESS;
}

DWORD CInfFile::HoldCabinet(const char* cabinet, CHeldFile& held)
{
    CVnStepScope checking(VnStep::Checking);
    bool checks = ScriptModuleChecksEnabled();
    if (checks)
        m_log.Detail("..Checking digital signature of %s", cabinet);
    if (DWORD error = held.Open(VnToWide(cabinet, CP_ACP)); error != ERROR_SUCCESS) {
        m_log.Error("Could not open file. Error: %d", static_cast<int>(error));
        return ERROR_FILE_NOT_FOUND;
    }
    std::wstring finalPath;
    DWORD result = GetFinalPath(m_log, held, finalPath);
    if (result != ERROR_SUCCESS || !checks)
        return result;
    // advpack opens the cabinet by the name the script gave.
    if (RefuseLinkedPath(m_log, held.Path(), cabinet) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    return ValidateScriptModule(m_log, held.Handle(), finalPath, cabinet) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : static_cast<DWORD>(ERROR_ACCESS_DENIED);
}

// advpack's ExtractFiles first, CabExtractor when it fails. Neither sees a cabinet whose member
// names leave the folder, and advpack only gets cabinets whose table reads whole: it does not
// confine names, and a set or a damaged table is left to the extractor that refuses both. The table
// scan and CabExtractor read through the held handle; advpack opens the name, which names the held
// file for as long as it is held.
DWORD CInfFile::ExtractCabFile(const char* cabinet, const CHeldFile& held, const char* folder)
{
    m_log.Detail("In CInfFile::ExtractCabFile()");
    if (!cabinet || !*cabinet || !held.IsHeld() || !folder || !*folder) {
        m_log.Error("Parameters to CInfFile::ExtractCabFile() are incorrect");
        return FDIERROR_CABINET_NOT_FOUND;
    }
    VnCab::ScanReport scan = ScanCabinetFile(held.Handle());
    if (scan.result == VnCab::ScanResult::UnsafeName) {
        m_log.Error("CAB file %s is refused: its member '%s' would be written outside %s", cabinet,
                    scan.unsafeName.c_str(), folder);
        return FDIERROR_USER_ABORT;
    }
    // advpack opens the name again: only where nobody but administrators can write (the held file's
    // folders cannot be renamed on Windows, but a cabinet there is read through the handle alone).
    const CVnVerdict verdict = VnJudgePath(cabinet);
    if (!verdict.Allowed())
        m_log.Detail("..Others than administrators can write %s: %s is read through its handle only",
                     verdict.Text().c_str(), cabinet);
    if (verdict.Allowed() && scan.result == VnCab::ScanResult::Ok && m_setupApi &&
        m_setupApi->ExtractFiles(cabinet, folder, 0, nullptr) == S_OK && MembersAreWhole(m_log, scan, folder))
        return ERROR_SUCCESS;
    CabExtractor extractor;
    if (!extractor.Initialize()) {
        m_log.Error("Failed to initialize CabExtractor, err: %s", extractor.GetErrorText());
        return static_cast<DWORD>(extractor.GetErrorNumber());
    }
    if (!extractor.Extract(held, folder)) {
        m_log.Error("Extract Cab File: %s failed, error: %s", cabinet, extractor.GetErrorText());
        return static_cast<DWORD>(extractor.GetErrorNumber());
    }
    // Wine's FDI goes on past a write that failed too.
    if (scan.result == VnCab::ScanResult::Ok && !MembersAreWhole(m_log, scan, folder))
        return FDIERROR_TARGET_FILE;
    return ERROR_SUCCESS;
}
