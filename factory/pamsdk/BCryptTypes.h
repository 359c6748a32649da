#pragma once
// The CNG names the package SDK's signature check uses. Windows takes them from <bcrypt.h> and
// platform/Handles.h; a host build (vnpam on a Linux build server) gets these stand-ins, and its CNG
// functions come from an OpenSSL implementation of Brenx::BCryptAPI.
#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>

#include "platform/Handles.h"
#else

#include <cstdint>

using NTSTATUS = int32_t;
using ULONG = uint32_t;
using UCHAR = uint8_t;
using PUCHAR = UCHAR*;
using LPCWSTR = const wchar_t*;
using VOID = void;
using BCRYPT_HANDLE = void*;
using BCRYPT_ALG_HANDLE = void*;
using BCRYPT_KEY_HANDLE = void*;
using BCRYPT_HASH_HANDLE = void*;

#define BCRYPT_SHA384_ALGORITHM L"SHA384"
#define BCRYPT_ECDSA_P384_ALGORITHM L"ECDSA_P384"
#define BCRYPT_OBJECT_LENGTH L"ObjectLength"
#define BCRYPT_HASH_LENGTH L"HashDigestLength"
#define BCRYPT_ECCPUBLIC_BLOB L"ECCPUBLICBLOB"
#define BCRYPT_ECDSA_PUBLIC_P384_MAGIC 0x33534345 // "ECS3"

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE key);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);

#endif

#include "platform/BCryptHandles.h"
