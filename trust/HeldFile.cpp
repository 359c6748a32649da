/*
 * Holds a file open by path and gives out further read handles on the same file object. It uses
 * these to copy the file and to fingerprint it as a SHA-256 of its bytes plus the thumbprint of
 * its first signer. ReopenHeldFile uses ReOpenFile when kernel32 exports it. Otherwise it falls
 * back to a duplicated handle rewound to the start, which shares the held handle's position.
 */
#include "trust/HeldFile.h"

#include "platform/FileReplace.h"
#include "platform/LastError.h"
#include "platform/Path.h"
#include "platform/ProcAddress.h"
#include "platform/TextConvert.h"
#include "trust/Authenticode.h"

#include <vector>

namespace {

using ReOpenFileFn = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);

// A duplicate shares the original's read position: it starts at the beginning and must not be read
// while the original is.
CHandle DuplicateAtStart(HANDLE file)
{
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return CHandle();
    CHandle owned(duplicate);
    LARGE_INTEGER start = {};
    // Because the duplicate shares the original's position, rewinding it also moves the original's
    // position to the start.
    return SetFilePointerEx(owned.Get(), start, nullptr, FILE_BEGIN) ? std::move(owned) : CHandle();
}

std::string Hex(const BYTE* bytes, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, then the low, so the byte 0xA5 becomes "a5".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// The SHA-256 of everything read through file from its current position on.
bool HashToEnd(HANDLE file, BYTE (&digest)[32])
{
    CBCryptAlgorithm algorithm;
    CBCryptHash hash;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.Put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(algorithm.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0)))
        return false;
    // The file is read in 64 KiB chunks.
    std::vector<BYTE> buffer(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            return false;
        // A successful read of 0 bytes is the end of the file; only then is the digest finished.
        if (read == 0)
            return BCRYPT_SUCCESS(BCryptFinishHash(hash.Get(), digest, sizeof(digest), 0));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.Get(), buffer.data(), read, 0)))
            return false;
    }
}

} // namespace

DWORD CHeldFile::Open(const std::wstring& path, Use use)
{
    // Any earlier handle is released before the new path is opened.
    Release();
    m_path = path;
    // The file is opened for reading only; its share mode follows the requested use.
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_READ, ShareModeFor(use), nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_file ? ERROR_SUCCESS : VnLastErrorOr(ERROR_FILE_NOT_FOUND);
}

void CHeldFile::Release()
{
    m_file.Reset();
}

// ReOpenFile (Vista on) opens the file object's file again, never a name.
CHandle ReopenHeldFile(HANDLE file)
{
    if (!file || file == INVALID_HANDLE_VALUE)
        return CHandle();
    // The export is looked up once per process and kept in the static.
    static const auto reopen = GetProc<ReOpenFileFn>(GetModuleHandleW(L"kernel32.dll"), "ReOpenFile");
    if (!reopen)
        return DuplicateAtStart(file);
    // The new handle has its own position and lets others read or delete the file, but not write
    // to it.
    HANDLE again = reopen(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    return CHandle(again == INVALID_HANDLE_VALUE ? nullptr : again);
}

DWORD VnCopyHeldFile(HANDLE file, const std::string& to)
{
    CHandle source = ReopenHeldFile(file);
    if (!source)
        return VnLastErrorOr(ERROR_READ_FAULT);
    CHandle target(
        CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target)
        return VnLastErrorOr(ERROR_CANNOT_MAKE);
    // The copy reads through the reopened handle, so the held handle's position is not used.
    return VnCopyBytes(source.Get(), target.Get());
}

std::string HeldFileFingerprint(const CHeldFile& held)
{
    CHandle reader = ReopenHeldFile(held.Handle());
    BYTE digest[32] = {};
    if (!reader || !HashToEnd(reader.Get(), digest))
        return std::string();
    VnTrust::Thumbprint signer{};
    const bool isSigned = VnTrust::ReadSignerThumbprint(held.Handle(), held.Path().c_str(), signer);
    // The result is 64 hex digits of SHA-256, a colon, then the signer thumbprint in hex; the part
    // after the colon is empty for an unsigned file.
    return Hex(digest, sizeof(digest)) + ":" + (isSigned ? Hex(signer.data(), signer.size()) : std::string());
}
