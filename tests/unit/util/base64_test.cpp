#include "base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Bytes(const DecodedBytes& decoded) {
    return std::string(reinterpret_cast<const char*>(decoded.bytes.get()),
                       static_cast<size_t>(decoded.size));
}

// The lenient rules read the params block's splash image; the strict ones with white space
// skipped read PEM bodies. Both share the length and padding rules.
TEST(DecodeBase64, LengthsPaddingAndTheTwoRuleSets) {
    const Base64Rules lenient{};
    const Base64Rules pem{true, true};
    struct Case {
        const char* text;
        Base64Rules rules;
        Base64Result result;
        std::string bytes;
    } cases[] = {
        {"", lenient, Base64Result::kOk, ""},
        {"TWFu", lenient, Base64Result::kOk, "Man"},
        {"TWE=", lenient, Base64Result::kOk, "Ma"},
        {"TQ==", lenient, Base64Result::kOk, "M"},
        {"TWFuTWE=", lenient, Base64Result::kOk, "ManMa"},
        {"/+/+", lenient, Base64Result::kOk, "\xFF\xEF\xFE"},
        {"====", lenient, Base64Result::kOk, std::string(1, '\0')},
        {"TWFuT", lenient, Base64Result::kBadLength, ""},
        {"TWF", lenient, Base64Result::kBadLength, ""},
        // Outside the alphabet: a zero digit for the image, a refusal for a key.
        {"T*Fu", lenient, Base64Result::kOk, std::string("L\x01n", 3)},
        {"T*Fu", pem, Base64Result::kBadCharacter, ""},
        // White space counts toward the length unless it is skipped.
        {"TW\nFu", lenient, Base64Result::kBadLength, ""},
        {" TW\r\nFu\n", pem, Base64Result::kOk, "Man"},
        {"TW\nE=\n", pem, Base64Result::kOk, "Ma"},
        {"TW\nE\n", pem, Base64Result::kBadLength, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DecodedBytes decoded;
        decoded.bytes.reset(new uint8_t[3]);  // a previous result is replaced
        decoded.size = 3;
        EXPECT_EQ(DecodeBase64(c.text, strlen(c.text), c.rules, &decoded), c.result);
        EXPECT_EQ(Bytes(decoded), c.bytes);
    }
}

}  // namespace
