/*
 * Creates, initialises and closes script objects and keeps their result code. CreateInfFile
 * refuses factory install types, allocates the object and runs _Init. _Init sets up logging,
 * progress bounds, the SetupAPI wrapper, the AppID and the cleanup object. It then holds the
 * script and opens it with SetupAPI, either where it lies or as a copy in a new temporary working
 * folder. A failed _Init leaves its reason in m_initError, which creation passes on as the last
 * error, and SetResult lets the stored result only rise along RankInfResult's order.
 */
#include "inf/InfFile.h"

#include "inf/ScriptGate.h"
#include "inf/ops/SubInf.h"
#include "platform/Path.h"

#include <new>

int RankInfResult(DWORD result)
{
    // Failures rank far above every success-like code: VNINF_FAILURE (3) ranks 1000, not 3, and so
    // outranks VNINF_NOT_ADMINISTRATOR (17).
    switch (result) {
    case VNINF_SUCCESS:
    case VNINF_REBOOT_REQUIRED:
    case VNINF_REGISTRATION_FAILED:
    case VNINF_NEWER_INSTALLED:
    case VNINF_NOT_ADMINISTRATOR:
        return static_cast<int>(result);
    case VNINF_FAILURE:
        return 1000;
    case VNINF_CRITICAL_FAILURE:
        return 10000;
    default:
        return -1;
    }
}

BOOL CreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp, CCleanUp* cleanup,
                   DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                   VnProgressCallback progressCallback, VnRebootCallback rebootCallback, CInfFile** inf)
{
    // A null inf pointer or an empty path returns FALSE without touching the last error; from here
    // on *inf stays null until creation succeeds.
    if (!path || !*path || !inf)
        return FALSE;
    *inf = nullptr;
    if (installType & (VN_FACTORY_PREP | VN_FACTORY_INSTALL)) {
        // No object exists yet, so a logger named after the script's file name carries this line.
        CLogger log(std::string(VnPath::FileName(path)).c_str());
        log.Error("CreateInfFile: no script object for the factory install type 0x%lx in this engine",
                  installType);
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    CInfFile* created = new (std::nothrow) CInfFile();
    if (!created) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!created->_Init(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd, isSubInf,
                        ldFlag, progressCallback, rebootCallback)) {
        // The error is read before Release, which may free the object; the caller sees it as the
        // last error.
        const DWORD error = created->InitError();
        created->Release();
        SetLastError(error);
        return FALSE;
    }
    *inf = created;
    return TRUE;
}

CInfFile::CInfFile() = default;

CInfFile::~CInfFile()
{
    // Children of runinfasync are waited for before the handle is closed.
    WaitForAsyncInfs();
    if (m_hInf)
        Close();
}

std::vector<std::string> CInfFile::InstalledItems() const
{
    // Copied files come first, then the placed items; nothing is deduplicated.
    std::vector<std::string> installed = m_copiedFiles;
    installed.insert(installed.end(), m_placedItems.begin(), m_placedItems.end());
    return installed;
}

BOOL CInfFile::CreateInfFile(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                             CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf,
                             BYTE ldFlag, VnProgressCallback progressCallback,
                             VnRebootCallback rebootCallback, CInfFile** inf)
{
    // The global qualifier reaches the free function; unqualified, the name would find this member
    // and call itself.
    return ::CreateInfFile(path, installType, appId, copyToTemp, cleanup, progressStart, progressEnd,
                           isSubInf, ldFlag, progressCallback, rebootCallback, inf);
}

std::string CInfFile::GetAppId() const
{
    return m_appId;
}

std::string CInfFile::GetWorkingFolder() const
{
    return m_workingFolder;
}

BOOL CInfFile::_Init(const char* path, DWORD installType, const char* appId, BOOL copyToTemp,
                     CCleanUp* cleanup, DWORD progressStart, DWORD progressEnd, BOOL isSubInf, BYTE ldFlag,
                     VnProgressCallback progressCallback, VnRebootCallback rebootCallback)
{
    if (!path || !*path || !cleanup)
        return FALSE;
    m_installType = installType;
    std::string scriptPath = path;
    m_infName = VnPath::FileName(scriptPath);
    m_log = CLogger(m_infName.c_str());
    m_log.Detail("In CInfFile::_Init()");
    m_progress.start = progressStart;
    m_progress.end = progressEnd;
    m_progress.isSubInf = isSubInf != FALSE;
    m_config.ldFlag = ldFlag != 0;
    if (progressCallback)
        m_progressCallback = progressCallback;
    if (rebootCallback)
        m_rebootCallback = rebootCallback;
    m_log.Detail("Initializing INF file class with inf path %s", path);

    m_setupApi = std::unique_ptr<CVnSetupAPI>(new (std::nothrow) CVnSetupAPI());
    if (!m_setupApi || !m_setupApi->Init()) {
        m_log.Error("Could not create setup API class or Init failed");
        return FALSE;
    }
    _StoreAppId(appId);
    cleanup->AddRef();
    m_cleanup = CVnPtr<CCleanUp>(cleanup);

    // Held from its check until SetupAPI has read it, or until its copy is made.
    CVnHeldScript script;
    if (!_HoldScript(script, scriptPath))
        return FALSE;
    // Uninstalls and runs without copyToTemp open the script in place: its folder becomes the
    // working folder, and m_ownsWorkingFolder stays false, so OwnedWorkingFolder reports none.
    if (!(installType & VN_INSTALL) || !copyToTemp) {
        m_log.Detail("..We are either uninstalling or executing a sub-inf. So opening inf directly, without "
                     "creating any temporary directory");
        m_workingFolder = VnPath::Parent(scriptPath);
        return _OpenScript(scriptPath);
    }
    std::string copy;
    if (!_CreateTempFolder(m_workingFolder))
        return FALSE;
    // Set as soon as the folder exists, so the folder is treated as this object's own from then
    // on.
    m_ownsWorkingFolder = true;
    if (!_CopyScriptToTemp(script, m_workingFolder, copy) || !_OpenScript(copy)) {
        // Nobody else knows this folder: a failed object must not leave it behind.
        _DeleteWorkingFolder();
        return FALSE;
    }
    return TRUE;
}

BOOL CInfFile::_HoldScript(CVnHeldScript& script, const std::string& path)
{
    m_initError = script.Open(m_log, path);
    // ERROR_ACCESS_DENIED gets no line here; the caller reads it through InitError.
    if (m_initError == ERROR_FILE_NOT_FOUND || m_initError == ERROR_PATH_NOT_FOUND)
        m_log.Error("INF file %s does not exist", path.c_str());
    else if (m_initError != ERROR_SUCCESS && m_initError != ERROR_ACCESS_DENIED)
        m_log.Error("There was an error in opening %s. Error: %d", path.c_str(),
                    static_cast<int>(m_initError));
    return m_initError == ERROR_SUCCESS;
}

void CInfFile::_StoreAppId(const char* appId)
{
    if (!appId || !*appId) {
        m_log.Warning(
            "..The execution of %s does not have a controlling appid. We will try to read one directly "
            "from the inf itself later on.",
            m_infName.c_str());
        return;
    }
    m_appId = appId;
    m_log.SetAppId(appId);
    m_log.Detail("..The AppID %s will be used to control inf %s", appId, m_infName.c_str());
}

BOOL CInfFile::_OpenScript(const std::string& path)
{
    UINT errorLine = 0;
    // errorLine receives the line at which SetupAPI stopped in a malformed script.
    HINF inf = m_setupApi->OpenInfFile(path.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    if (!inf || inf == INVALID_HANDLE_VALUE) {
        // Read before VnPath::Exists, whose own calls may change the last error.
        DWORD error = GetLastError();
        if (!VnPath::Exists(path))
            m_log.Error("INF file %s does not exist", path.c_str());
        else
            m_log.Error("There was an error in opening %s. Error occured at line no. %u. Error: %d",
                        path.c_str(), errorLine, static_cast<int>(error));
        return FALSE;
    }
    m_hInf = inf;
    m_log.Detail("..Successfully opened file %s", path.c_str());
    m_log.Detail("[****** Current INF file: '%s' ******]", m_infName.c_str());
    // Only _Init opens scripts, so its success line is written here.
    m_log.Detail("CInfFile::_Init() returns TRUE");
    return TRUE;
}

void CInfFile::Close()
{
    m_log.Detail("Closing INF file handle %x", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_hInf)));
    if (m_hInf && m_hInf != INVALID_HANDLE_VALUE)
        m_setupApi->CloseInfFile(m_hInf);
    else
        m_log.Error("INF File Handle invalid. Cannot close");
    // Cleared even when the handle was invalid, so a later Close logs an error instead of closing
    // twice.
    m_hInf = nullptr;
}

void CInfFile::SetResult(DWORD result)
{
    // Only a strictly greater rank replaces the stored code. After VNINF_FAILURE (1000),
    // VNINF_REBOOT_REQUIRED (1) is ignored, an unknown code (-1) never replaces anything, and an
    // equal code changes nothing.
    if (RankInfResult(result) > RankInfResult(m_result))
        m_result = result;
}
