/*
 * Checks the Base64 decoder's result, bytes and log line over a table of inputs, from whole groups
 * through padded ones to lengths that are not a multiple of four.
 */
#include "base64.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

TEST(DecodeBase64, LengthsAndPadding) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"TWFuTWE=", true, "ManMa"},
        {"/+/+", true, "\xFF\xEF\xFE"},
        {"====", true, std::string(1, '\0')},
        {"TWFuT", false, ""},
        {"TWF", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bvtest::LogCapture log;
        DecodedBytes decoded;
        EXPECT_EQ(DecodeBase64(c.text, &decoded), c.ok);
        // Built from pointer and size because "====" decodes to a single zero byte, which a
        // C-string comparison would miss.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.bytes.get()),
                              static_cast<size_t>(decoded.size)),
                  c.bytes);
        EXPECT_EQ(
            log.contains("[Extractor] Base64 deconding failed as input_length is not aligned\n"),
            !c.ok);
    }
}

}  // namespace
