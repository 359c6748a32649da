#pragma once
// Owners of CNG handles. Free of <windows.h>: the includer brings the CNG declarations, <bcrypt.h> on
// Windows or the host stand-ins of the package SDK, so both builds own their handles alike.
#include "platform/UniqueHandle.h"

struct VnBCryptAlgorithmTraits
{
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { BCryptCloseAlgorithmProvider(h, 0); }
};

struct VnBCryptKeyTraits
{
    using Handle = BCRYPT_KEY_HANDLE;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { BCryptDestroyKey(h); }
};

struct VnBCryptHashTraits
{
    using Handle = BCRYPT_HASH_HANDLE;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { BCryptDestroyHash(h); }
};

using CBCryptAlgorithm = CUniqueHandle<VnBCryptAlgorithmTraits>;
using CBCryptKey = CUniqueHandle<VnBCryptKeyTraits>;
using CBCryptHash = CUniqueHandle<VnBCryptHashTraits>;
