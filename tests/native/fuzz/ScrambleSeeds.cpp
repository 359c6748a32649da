// Writes sealed values in both scrambled forms: the seeds of the scrambled-value fuzz target.
#include "platform/Scramble.h"

#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    const std::vector<uint8_t> plain = {'C', ':', '\\', 'P', 'r', 'o', 'd', 'u', 'c', 't', 0};
    const std::vector<uint8_t> envelope = VnScramble::SealValue(1, plain);
    std::ofstream(folder + "/value", std::ios::binary)
        .write(reinterpret_cast<const char*>(envelope.data()), static_cast<std::streamsize>(envelope.size()));
    std::string text;
    if (!VnScramble::SealIniText(plain, &text))
        return 1;
    std::ofstream(folder + "/ini", std::ios::binary) << text;
    return 0;
}
