/*
 * Feeds arbitrary bytes to the loader core with a signature check that accepts everything, so the
 * parsing after the signature is what gets fuzzed. Loading runs under a 64 MiB buffer limit with
 * logging silenced. A package that loads has one byte read every 4096 of each file, and every
 * listed name must be found again by FindFile.
 */
#include "factory/pamsdk/PAMFile.h"
#include "factory/pamsdk/PAMLoaderCore.h"
#include "factory/pamsdk/PAMReport.h"

#include <cstddef>
#include <cstdint>

namespace {

// The signature protects only what the key holder signed: everything after it must hold on any bytes.
struct AcceptAll : Brenx::Internal::IPAMSignatureCheck
{
    bool Verify(const uint8_t* file, size_t, size_t headerLength) override
    {
        uint8_t copy[Brenx::Internal::kPAMMaxHeaderLength];
        // Still copies the header so that SignedHeaderCopy meets every header length the loader
        // passes.
        Brenx::Internal::SignedHeaderCopy(file, headerLength, copy);
        return true;
    }
};

struct Quiet : Basalt::ILoggingHandler
{
    void Report(uint32_t, const char*, const char*, int, const wchar_t*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static so that the registered handler outlives each call.
    static Quiet quiet;
    Basalt::CLogger::RegisterHandler(&quiet);
    AcceptAll check;
    Brenx::Internal::PAMLoadLimits limits;
    limits.maxBuffer = 64u << 20;
    Brenx::Internal::v2::PAMFile package;
    if (Brenx::Internal::LoadPAMFileInternals(data, size, L"fuzz", check, package, limits)) {
        volatile uint8_t sink = 0;
        for (const auto& file : package.Files())
            for (uint32_t i = 0; i < file.length; i += 4096)
                sink = sink + file.data[i];
        const uint8_t* found = nullptr;
        uint32_t length = 0;
        for (const auto& file : package.Files())
            if (!package.FindFile(file.name, found, length))
                __builtin_trap();
    }
    return 0;
}
