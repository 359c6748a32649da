#pragma once
// Writing PAM packages: what goes in, and the bytes of the package before it is signed.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace VnPam {

struct PackFile
{
    std::u16string name; // relative, components separated by backslashes
    std::vector<uint8_t> data;
};

struct PackContent
{
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    std::vector<PackFile> files;
};

struct PackOptions
{
    uint16_t version = 4;
    // Versions 3 and 4 only: the tables and data as one LZMA stream; x86 executables split by BCJ2.
    bool compress = true;
    bool splitExecutables = true;
};

// A PE image whose machine is x86 or x64.
bool IsX86Executable(std::span<const uint8_t> data);

// The package with its signature bytes zero; false, and why, when the content exceeds what the
// format can hold (counts, lengths and offsets are 16 and 32 bits) or the encoder fails.
bool BuildPackage(const PackContent& content, const PackOptions& options, std::vector<uint8_t>& package,
                  std::string& error);

} // namespace VnPam
