// HexToBytes: "%2x" scanning two characters at a time, bounded by the capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_testing.h"
#include "signature.h"

namespace {

struct HexCase {
    const char* name;
    const char* text;
    int capacity;
    std::vector<uint8_t> bytes;
    const char* printed;  // what goes to standard output
};

const HexCase kHexCases[] = {
    {"MixedCase", "1a2B", 4, {0x1A, 0x2B}, ""},
    {"OddLengthLastDigitAlone", "1a2", 4, {0x1A, 0x02}, ""},
    // White space is skipped inside one step, but the next step still starts two characters on.
    {"LeadingSpaces", "  1a2b", 8, {0x1A, 0x1A, 0x2B}, ""},
    {"TrailingNewline", "1a2b\n", 5, {0x1A, 0x2B}, ""},
    {"StopsAtNonHex", "1aZZ2b", 5, {0x1A}, ""},
    {"NothingToConvert", "", 2, {}, ""},
    {"ExactFit", "010203", 4, {0x01, 0x02, 0x03}, ""},
    {"TooLongKeepsWhatFits",
     "0102030405",
     4,
     {0x01, 0x02, 0x03},
     "[Utils] ERROR - HexToBytes is writing too far! 5 4\n"},
};

class HexToBytesTable : public testing::TestWithParam<HexCase> {};

TEST_P(HexToBytesTable, ConvertsAndNeverWritesPastCapacity) {
    const HexCase& c = GetParam();
    std::vector<uint8_t> buffer(c.capacity + 8, 0xEE);  // guard bytes after the capacity
    testing::internal::CaptureStdout();
    SetLogStdoutForTesting(stdout);  // where the log's copy goes on Windows
    int stored = HexToBytes(buffer.data(), c.capacity, c.text);
    SetLogStdoutForTesting(nullptr);
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(stored, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.bytes.size()], 0) << "NUL after the last byte";
    for (size_t i = c.capacity; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << i;
    EXPECT_EQ(printed, c.printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexToBytesTable, testing::ValuesIn(kHexCases),
                         [](const testing::TestParamInfo<HexCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
