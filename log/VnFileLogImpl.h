/*
 * Declares the file log. It implements the CVnLog interface, takes its reference counting
 * privately from CVnRefCount, and keeps between writes the names, the folder, a lazily opened
 * append handle and the rotation index. The clock and background-mode queries are virtual.
 */
#pragma once
#include "log/VnFileLog.h"
#include "platform/Handles.h"
#include "platform/VnRefCount.h"

#include <cstdarg>
#include <optional>
#include <string>

// The installer's rotating log files (Common000.log ... Common009.log and friends).
class CVnFileLog : public CVnLog<CVnFileLog>, private CVnRefCount
{
public:
    explicit CVnFileLog(BOOL fullLogs);
    ~CVnFileLog() override;

    DWORD Write(DWORD level, const char* text) override;
    DWORD Open(const char* appName, const char* logName, const char* subName) override;
    DWORD Close() override;
    DWORD LogDetail(const char* format, ...) override;
    DWORD LogError(const char* format, ...) override;
    DWORD LogWarning(const char* format, ...) override;
    DWORD LogCritical(const char* format, ...) override;
    LONG AddRef() override;
    LONG Release() override;
    void SetAppId(const char* appId) override;
    void SetScriptName(const char* path) override;

    // Formats into the 4160-character buffer (cut, always terminated) and writes at the level.
    DWORD LogV(DWORD level, const char* format, va_list args);

protected:
    // Seams for the clock and the thread's background mode; tests replace them.
    virtual SYSTEMTIME LocalTime() const;
    virtual bool ThreadInBackground() const;
    // Called with THREAD_MODE_BACKGROUND_END and THREAD_MODE_BACKGROUND_BEGIN; it returns the
    // SetThreadPriority result.
    virtual BOOL SetThreadMode(int mode);

private:
    bool Passes(DWORD level) const;
    std::string FormatLine(DWORD level, const char* text) const;
    std::string FormatPrefix() const;
    std::string FilePath(DWORD index) const;
    std::string ResultLogKeyPath() const;
    CHKey OpenResultLogKey() const;
    // index names the file, truncate asks for the file to be emptied or created first, and store
    // asks for index to be written to the registry.
    struct FileChoice
    {
        DWORD index;
        bool truncate;
        bool store;
    };
    FileChoice ChooseStoredIndex(HKEY key) const;
    FileChoice FirstFileWithRoom() const;
    DWORD OpenLogFile();
    DWORD OpenFile(const std::string& path, bool truncate);
    DWORD AppendLine(const std::string& line);
    void CloseFile();

    bool m_open = false;
    std::string m_appName;
    std::string m_logName;
    std::optional<std::string> m_subName;
    std::string m_folder;
    CHandle m_file;
    bool m_fileChosen = false;
    // Together these make file selection happen at most once per open, with its error kept for
    // later writes.
    DWORD m_fileError = ERROR_SUCCESS;
    DWORD m_index = 0;
    BOOL m_fullLogs;
    // Set by Open; when it is false, writes never touch the thread's background mode.
    bool m_backgroundMode = false;
    // Each is set at most once, and Close leaves both in place.
    std::optional<std::string> m_appId;
    std::optional<std::string> m_scriptName;
};
