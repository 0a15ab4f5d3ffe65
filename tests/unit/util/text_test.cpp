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

TEST(LeadingNumber64, VersionsAndLengthsPast32Bits) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"02148000000", 2148000000LL},   // an 11-digit version above 2^31
        {"3000000000", 3000000000LL},    // a record of about 3 GB
        {"99999999999", 99999999999LL},  // the largest version
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
        {" 12x", 12},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadingNumber64(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(UrlForLog, HidesUserAndPasswordOnly) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://user:secret@host.example/updates/", "https://***@host.example/updates/"},
        {"http://user@host:8080/a?b=c", "http://***@host:8080/a?b=c"},
        {"http://a:b@c@host/x", "http://***@host/x"},  // the last @ ends the user part
        {"http://host/path@not-user", "http://host/path@not-user"},  // an @ after the host
        {"http://host/?q=a:b@c", "http://host/?q=a:b@c"},
        {"https://host.example/updates/", "https://host.example/updates/"},
        {"D", "D"},
        {"", ""},
        {"user:pw@host/x", "user:pw@host/x"},  // no scheme: not a URL the launcher asks
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlForLog(c.url), c.shown) << c.url;
}
