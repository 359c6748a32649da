#include "factory/pamsdk/Bcj2Decoder.h"
#include "programs/vnpam/Bcj2Encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Decode(const VnPam::Bcj2Output& s, size_t size)
{
    Brenx::Internal::Bcj2Streams streams{s.main.data(), s.main.size(), s.call.data(), s.call.size(),
                                         s.jump.data(), s.jump.size(), s.rc.data(),   s.rc.size()};
    Bytes out(size);
    EXPECT_TRUE(Brenx::Internal::DecodeBcj2(streams, out.data(), out.size()));
    return out;
}

// Branches at every awkward place: targets inside and outside the file, opcodes in the last four bytes,
// a Jcc after 0F, branch bytes inside a converted operand, and long runs that push the range coder's carry.
TEST(Bcj2Encoder, DecoderRebuildsEveryCase)
{
    // Every third call lands on the next instruction, the others far outside: the choices vary.
    Bytes manyCalls;
    for (int i = 0; i < 5000; ++i)
        manyCalls.insert(manyCalls.end(), {0xE8, 0, 0, 0, static_cast<uint8_t>(i % 3 ? 0x10 : 0), 0x90});
    Bytes operandHoldsBranch = {0xE8, 0xE9, 0, 0, 0};
    operandHoldsBranch.resize(250, 0x90);
    struct Case
    {
        const char* name;
        Bytes file;
        size_t converted; // targets written to the call and jump streams
    } cases[] = {
        {"empty", {}, 0},
        {"no branches", {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"call inside", {0xE8, 2, 0, 0, 0, 0x90, 0x90, 0x90}, 1},
        {"call outside", {0xE8, 0x00, 0x10, 0, 0, 0x90}, 0},
        {"call backwards out", {0x90, 0xE8, 0xF0, 0xFF, 0xFF, 0xFF}, 0},
        {"jump and jcc inside", {0xE9, 0, 0, 0, 0, 0x0F, 0x85, 0xF5, 0xFF, 0xFF, 0xFF}, 2},
        {"branch at end", {0x90, 0x90, 0xE8}, 0},
        {"branch with short operand", {0x90, 0xE9, 0, 0}, 0},
        {"operand holds E9", operandHoldsBranch, 1},
        {"many calls", manyCalls, 1667},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnPam::Bcj2Output streams = VnPam::EncodeBcj2(c.file);
        EXPECT_EQ(Decode(streams, c.file.size()), c.file);
        EXPECT_EQ((streams.call.size() + streams.jump.size()) / 4, c.converted);
        EXPECT_EQ(streams.main.size() + streams.call.size() + streams.jump.size(), c.file.size());
        EXPECT_TRUE(streams.rc.size() >= 5 && streams.rc[0] == 0);
    }
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Real executables, whose calls land both inside and outside the image.
TEST(Bcj2Encoder, SystemExecutablesRoundTrip)
{
    const char* folder = std::getenv("VN_WINE_DLLS");
    ASSERT_NE(folder, nullptr);
    for (const char* name : {"kernelbase.dll", "shell32.dll", "expand.exe", "msvcrt.dll"}) {
        SCOPED_TRACE(name);
        Bytes file = ReadFile(std::string(folder) + "/" + name);
        ASSERT_GT(file.size(), 10000u);
        VnPam::Bcj2Output streams = VnPam::EncodeBcj2(file);
        EXPECT_GT(streams.call.size(), 100u);
        EXPECT_EQ(Decode(streams, file.size()), file);
    }
}

} // namespace
