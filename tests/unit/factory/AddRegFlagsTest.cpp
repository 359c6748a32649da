/*
 * Checks, row by row, how VnParseAddRegFlags turns the flags field of an AddReg line into a
 * result, a value type and an operation, following the SetupAPI bit meanings. Each row gives a
 * text and the three values expected back.
 */
#include "factory/AddRegFlags.h"

#include <gtest/gtest.h>

namespace {

using Op = VnAddRegOperation;
using Result = VnAddRegFlagsResult;

// Combined rows show how the bits are ranked. 0x1000A is multi-string 0x10000 plus append 0x8 plus
// no-clobber 0x2, and append wins. 0x5001 keeps only the binary bit 0x1, since the view bits
// 0x4000 and 0x1000 are dropped. 0x20001 sets two type bits and is invalid.
TEST(AddRegFlags, SelectTypeAndOperationAsSetupApiBitsSay)
{
    struct Row
    {
        const char* text;
        Result result;
        uint32_t type;
        Op operation;
    } rows[] = {
        {"", Result::DefaultString, kVnAddRegSz, Op::Set},
        {"0", Result::DefaultString, kVnAddRegSz, Op::Set},
        {"0x0", Result::DefaultString, kVnAddRegSz, Op::Set},
        {"1", Result::Parsed, kVnAddRegBinary, Op::Set},
        {"0x00010001", Result::Parsed, kVnAddRegDword, Op::Set},
        {"65537", Result::Parsed, kVnAddRegDword, Op::Set},
        {"0X10000", Result::Parsed, kVnAddRegMultiSz, Op::Set},
        {"0x00020000", Result::Parsed, kVnAddRegExpandSz, Op::Set},
        {"0x10008", Result::Parsed, kVnAddRegMultiSz, Op::Append},
        // Append wins over the operations tested after it.
        {"0x1000A", Result::Parsed, kVnAddRegMultiSz, Op::Append},
        {"0x4", Result::Parsed, kVnAddRegSz, Op::DeleteValue},
        {"0x10", Result::Parsed, kVnAddRegSz, Op::CreateKeyOnly},
        {"0x2000", Result::Parsed, kVnAddRegSz, Op::CreateKeyOnly},
        {"0x2", Result::Parsed, kVnAddRegSz, Op::NoClobber},
        // Later tests override earlier ones: key-only, no-clobber, overwrite-only.
        {"0x12", Result::Parsed, kVnAddRegSz, Op::NoClobber},
        {"0x22", Result::Parsed, kVnAddRegSz, Op::OverwriteOnly},
        {"0x10023", Result::Parsed, kVnAddRegDword, Op::OverwriteOnly},
        // The view bits are dropped.
        {"0x5001", Result::Parsed, kVnAddRegBinary, Op::Set},
        {"0x8", Result::AppendWithoutMultiString, kVnAddRegDword, Op::Set},
        {"0x20001", Result::Invalid, kVnAddRegDword, Op::Set},
        {"0x40000", Result::Invalid, kVnAddRegDword, Op::Set},
        {"abc", Result::Invalid, kVnAddRegDword, Op::Set},
        {"0x", Result::Invalid, kVnAddRegDword, Op::Set},
        {"0x1g", Result::Invalid, kVnAddRegDword, Op::Set},
        {"-1", Result::Invalid, kVnAddRegDword, Op::Set},
        {"4294967296", Result::Invalid, kVnAddRegDword, Op::Set},
        {" 1", Result::Invalid, kVnAddRegDword, Op::Set},
    };
    // Each row gets a fresh flags object, so nothing carries over from the text before. The text
    // is quoted in failure output so empty and space-led cases can be told apart.
    for (const Row& row : rows) {
        VnAddRegFlags flags;
        EXPECT_EQ(row.result, VnParseAddRegFlags(row.text, &flags)) << "'" << row.text << "'";
        EXPECT_EQ(row.type, flags.type) << "'" << row.text << "'";
        EXPECT_EQ(row.operation, flags.operation) << "'" << row.text << "'";
    }
}

} // namespace
