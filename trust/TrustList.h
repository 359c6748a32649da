#pragma once
// The updatable trust list "trusted.js": one process-wide instance, guarded by a reader/writer lock;
// between processes by file locks and the reload atom.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trust/Authenticode.h"
#include "trust/TrustListFormat.h"

namespace VnTrust {

// Added by a process that installed a new list; tells the others to reload. Never deleted.
inline constexpr wchar_t kTrustListReloadAtom[] = L"67136527-5D6B-4AC9-865B-3E392E982420";

// Decides whether a trust-list file, read through file, is signed by the trust-list signer. The
// process-wide list always uses IsTrustListSignatureValid.
using TrustListSignatureCheck = bool (*)(HANDLE file, const wchar_t* path);

class TrustList
{
public:
    explicit TrustList(std::wstring path, TrustListSignatureCheck signatureCheck = IsTrustListSignatureValid);
    TrustList(const TrustList&) = delete;
    TrustList& operator=(const TrustList&) = delete;

    static TrustList& Process();
    // The root of the Windows directory's drive followed by the fixed folder of "trusted.js", wherever
    // the program-files folders really are.
    static std::wstring DefaultPath();

    const std::wstring& Path() const { return m_path; }
    bool IsLoaded() const;
    // 0 while nothing is loaded.
    std::uint32_t Version() const;

    // Reads the file once, verifies it through the same handle, then parses and interprets the bytes
    // read, unless a list is loaded already.
    bool Load();
    bool Reload();
    void Discard();

    // The Authenticode signer check against the loaded list; false while nothing is loaded, or when
    // the loaded version is not above minimumExclusive.
    bool CheckSigner(HANDLE file, const wchar_t* path, std::uint32_t minimumExclusive = 0) const;

    // Writes the bytes of candidate that were verified over the trust-list file when they are a valid
    // list newer than both the loaded one and the built-in one, signals the other processes and
    // reloads.
    bool InstallCandidate(const wchar_t* candidate);

private:
    class CSharedLock;
    class CExclusiveLock;

    bool LoadLocked();
    void DiscardLocked();
    bool ReplaceFileWith(const std::vector<std::uint8_t>& list);

    const std::wstring m_path;
    const TrustListSignatureCheck m_signatureCheck;
    mutable SRWLOCK m_lock = SRWLOCK_INIT;
    bool m_loaded = false;
    TrustListData m_data;
};

// The trust-list stage for one file: the loaded list when there is one (reloaded once when another
// process signalled a new list), otherwise the built-in list and then a newer list from disk.
// file is read through the handle, as CheckAuthenticodeSigner reads.
bool CheckFileAgainstTrustLists(TrustList& list, HANDLE file, const wchar_t* path);

} // namespace VnTrust
