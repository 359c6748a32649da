#pragma once
#include "log/framework/LogConfig.h"
#include "platform/Handles.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// The framework's file sink. Files lie in ProgramData\Varnex\VNLOGS\<product>\<component>, are UTF-16
// with a byte-order mark, rotate by size with the index kept as "LastLogIdx" in the folder's
// "log.ini", and are open only for the length of one write, so that several processes can share them.
// Settings come from section "Config" of that "log.ini" and of ProgramData\Varnex\VNLOGS\log.ini.
class CLogging
{
public:
    // product and subName may be null; given, they must not be empty (87), nor may component be. With
    // serialise, writes to the folder are serialised by a named mutex shared with other processes.
    DWORD Initialise(const wchar_t* product, const wchar_t* component, const wchar_t* subName = nullptr,
                     bool serialise = true);
    // 0 also when the sink is off or the level below the threshold; 87 for a level outside 1 to 6 or a
    // sink that is not initialised; 14 when memory runs out; else the error of the file.
    DWORD Write(const char* file, const char* function, int line, DWORD level, const wchar_t* message);
    bool IsLevelEnabled(DWORD level) const { return level >= m_settings.severity; }

    void SetMaxSize(DWORD bytes) { m_settings.maxSize = ClampMaxSize(bytes); }
    void SetMaxEntries(DWORD files) { m_settings.maxEntries = ClampMaxEntries(files); }
    void SetSeverity(DWORD threshold) { m_settings.severity = ClampSeverity(threshold); }

    const SLogSettings& Settings() const { return m_settings; }
    const std::wstring& Folder() const { return m_folder; }
    // The file of a rotation index.
    std::wstring FilePath(DWORD index) const;

private:
    DWORD WriteLine(const std::wstring& text);
    DWORD OpenLogFile(CHandle* file);
    void ReadSettings();

    std::wstring m_product, m_component, m_subName;
    std::wstring m_folder, m_componentIni, m_commonIni;
    DWORD m_processId = 0;
    CHandle m_mutex;
    SLogSettings m_settings;
    bool m_ready = false;
};

} // namespace ETWLogging
