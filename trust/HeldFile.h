#pragma once
// A file held open from its signature check until its use ends, so that what was checked is what
// runs, loads or unpacks: the check reads the file through this handle, and nobody can write it
// meanwhile.
#include "platform/Handles.h"

#include <windows.h>

#include <string>

class CHeldFile
{
public:
    // What the holder does with the file after the check.
    enum class Use
    {
        // The system opens it again by its path (CreateProcess, LoadLibrary, advpack): besides
        // writing, deleting and renaming it are refused until it is released.
        ByPath,
        // Only through this handle: a rename cannot change what the handle reads, so others may
        // still replace the name (the trust list's installer does).
        ByHandle,
    };

    // The share modes of the two uses: reading only, and reading and renaming.
    static constexpr DWORD ShareModeFor(Use use)
    {
        return use == Use::ByPath ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
    }

    CHeldFile() = default;
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;

    // 0, or the error of opening it: 2 or 3 when it is not there, 32 while another handle may write it.
    DWORD Open(const std::wstring& path, Use use = Use::ByPath);
    bool IsHeld() const { return m_file.Valid(); }
    HANDLE Handle() const { return m_file.Get(); }
    // The path it was opened by.
    const std::wstring& Path() const { return m_path; }
    void Release();

private:
    std::wstring m_path;
    CHandle m_file;
};

// A second handle for reading on the file that file has open, not on its name, with a read position of
// its own: for a reader that opens the file itself (the FDI callbacks). Invalid when that fails.
CHandle ReopenHeldFile(HANDLE file);

// Copies what file reads, from its beginning, into a new file (CREATE_NEW: one that exists, or a link
// someone planted at that name, fails). 0 or the error.
DWORD VnCopyHeldFile(HANDLE file, const std::string& to);

// What the check of a held file saw, as the cleanup list keeps it to compare at the restart: the
// SHA-256 of its bytes and the SHA-1 thumbprint of its first signer's certificate, in hexadecimal and
// joined by ':' (the thumbprint empty for a file without an intact signature). Read through the held
// file's handle; empty when it cannot be read.
std::string HeldFileFingerprint(const CHeldFile& held);
