/*
 * Builds the compiled-in trust list once, on first use, and hands it out together with the
 * thumbprint of the certificate that may sign "trusted.js", both taken from the anchors include.
 */
#include "trust/BuiltinTrustList.h"

namespace VnTrust {
namespace {

#include "VnTrustAnchors.inc"

TrustListData MakeBuiltinTrustList()
{
    TrustListData list;
    list.version = kBuiltinTrustListVersion;
    list.organisations = {L"Brenx Corporation", L"Varnex, Inc.", L"Varnex, LLC", L"Varnex, LLC."};
    list.excludedSerials.emplace();
    // The roots are every entry of the included thumbprint table, in its order.
    list.roots.assign(std::begin(kBuiltinRootThumbprints), std::end(kBuiltinRootThumbprints));
    return list;
}

} // namespace

const TrustListData& BuiltinTrustList()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and lives until the process ends.
    static const TrustListData list = MakeBuiltinTrustList();
    return list;
}

const Thumbprint& TrustListSignerThumbprint()
{
    return kTrustListSignerThumbprint;
}

} // namespace VnTrust
