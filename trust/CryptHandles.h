/*
 * Traits that let CUniqueHandle own the four CryptoAPI object kinds. For each kind, null is the
 * invalid value and Close calls that kind's own release function.
 */
#pragma once
// Owners of CryptoAPI objects, in the manner of platform/Handles.h.
#include "platform/Handles.h"

#include <wincrypt.h>

struct VnCryptMsgTraits
{
    using Handle = HCRYPTMSG;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { CryptMsgClose(h); }
};

struct VnCertStoreTraits
{
    using Handle = HCERTSTORE;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    // With flags 0, the store is closed without forcing, so certificate contexts still held from
    // it stay usable until they are freed.
    static void Close(Handle h) { CertCloseStore(h, 0); }
};

struct VnCertContextTraits
{
    using Handle = PCCERT_CONTEXT;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { CertFreeCertificateContext(h); }
};

struct VnCertChainTraits
{
    using Handle = PCCERT_CHAIN_CONTEXT;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { CertFreeCertificateChain(h); }
};

using CCryptMsg = CUniqueHandle<VnCryptMsgTraits>;
using CCertStore = CUniqueHandle<VnCertStoreTraits>;
using CCertContext = CUniqueHandle<VnCertContextTraits>;
using CCertChain = CUniqueHandle<VnCertChainTraits>;
