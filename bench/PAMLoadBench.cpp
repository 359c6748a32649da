// Cost of loading and extracting a PAM package against decoding its LZMA stream alone, and the share of
// the signature check in the load. Each figure is the fastest of five rounds, in elapsed time and in the
// process's CPU time (user and kernel); the ratios use CPU time, which other work on a shared machine
// disturbs less.
// Usage: bench_pam_load.exe PACKAGE OUTPUT_FOLDER
#include "factory/pamsdk/BCryptAPI.h"
#include "factory/pamsdk/MappedFile.h"
#include "factory/pamsdk/PAMFormat.h"
#include "factory/pamsdk/PAMLoaders.h"
#include "factory/pamsdk/PAMLzma.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kRounds = 5;

double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

double Fastest(const std::function<bool()>& step, const char* name)
{
    double wall = 1e30, cpu = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        double start = Seconds(), startCpu = CpuSeconds();
        if (!step()) {
            std::printf("%s failed\n", name);
            std::exit(1);
        }
        wall = std::min(wall, Seconds() - start);
        cpu = std::min(cpu, CpuSeconds() - startCpu);
    }
    std::printf("%-26s %8.3f s elapsed %8.3f s CPU\n", name, wall, cpu);
    return cpu;
}

std::wstring Wide(const char* text)
{
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("usage: bench_pam_load.exe PACKAGE OUTPUT_FOLDER\n");
        return 2;
    }
    std::wstring package = Wide(argv[1]);
    std::wstring output = Wide(argv[2]);
    Brenx::MappedFile mapped;
    const uint8_t* bytes = mapped.Open(package.c_str()) == 0 ? mapped.Map() : nullptr;
    if (!bytes || mapped.Size() < 6) {
        std::printf("cannot map %s\n", argv[1]);
        return 1;
    }
    Brenx::Internal::CByteRange file(bytes, mapped.Size());
    uint16_t version = file.U16(4);
    Brenx::Internal::PAMHeader header = Brenx::Internal::ReadPAMHeader(file, version);
    if (!header.Compressed()) {
        std::printf("%s is not compressed\n", argv[1]);
        return 1;
    }
    std::printf("package %.1f MB, decoded %.1f MB, %d rounds each\n", mapped.Size() / 1e6,
                header.uncompressedLength / 1e6, kRounds);
    // The decoder, like the loader, writes into memory of its own.
    double decode = Fastest(
        [&] {
            std::unique_ptr<uint8_t[]> decoded(new uint8_t[header.uncompressedLength]);
            return Brenx::Internal::DecodeLzma(header.lzmaProps, bytes + header.length,
                                               mapped.Size() - header.length, decoded.get(),
                                               header.uncompressedLength) == 0;
        },
        "LZMA decode alone");
    Brenx::BCryptAPI api;
    std::span<const uint8_t> key = Brenx::PAMPublicKey();
    double verify = Fastest(
        [&] {
            return Brenx::Internal::VerifyPAMFileSignedHash(api, bytes, mapped.Size(), header.length,
                                                            key.data(), key.size());
        },
        "signature check");
    mapped.Unmap();
    double load = Fastest(
        [&] {
            Brenx::PAMFile loaded;
            return Brenx::LoadPAMFile(package.c_str(), loaded);
        },
        "load");
    double extract =
        Fastest([&] { return Brenx::ExtractPAMFile(package.c_str(), output.c_str()); }, "load and extract");
    std::printf("CPU: load and extract / decode alone: %.2fx\n", extract / decode);
    std::printf("CPU: signature check / load:          %.1f %%\n", 100 * verify / load);
    return 0;
}
