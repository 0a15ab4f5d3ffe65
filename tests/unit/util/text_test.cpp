#include "text.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(LeadingNumber, SignedDecimalPrefixClampedTo32Bits) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"12", 12},
        {"700", 700},
        {"12px", 12},
        {"  -7x", -7},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"\t 3 4", 3},
        {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}
