#include "name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IsSafeAppName, RefusesWhatCannotBeAFolderName) {
    for (const char* safe :
         {"Demo", "", "Tom & Jerry's", "My-App (x64)", "caf\xE9", "a.b", "Con2", "COM10", "nul-x",
          "J\xC3\xBCrgen", "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", "a!b", "\xEF\xBF\xBD"})
        EXPECT_TRUE(IsSafeAppName(safe)) << safe;
    for (const char* unsafe :
         {"a/b",   "a\\b",  "a:b",     "a*b",  "a?b",     "a\"b",    "a<b",   "a>b",
          "a|b",   "a\x01", "a\x7f",   ".",    "..",      ".hidden", "Demo.", " Demo",
          "Demo ", "con",   "NUL.txt", "lpt1", "CONOUT$", "Com\xB9",
          "Ana \xF0\x9F\x9A\x80", "\xF0\xA0\x80\x8B"})  // U+1F680, U+2000B
        EXPECT_FALSE(IsSafeAppName(unsafe)) << unsafe;
}

TEST(IsSafeJreName, LettersDigitsDotUnderscorePlusOnly) {
    for (const char* safe : {"Windows64JRE", "", "jre1.8.0_40", "17+35", "a..b"})
        EXPECT_TRUE(IsSafeJreName(safe)) << safe;
    for (const char* unsafe :
         {"a-b", "a/b", "a\\b", "..", ".", "a b", "a#b", "a%20", "a:b", "caf\xE9", "a\n"})
        EXPECT_FALSE(IsSafeJreName(unsafe)) << unsafe;
}

// Windows counts a path in UTF-16 code units, which neither the byte count nor the code point
// count of UTF-8 text gives.
TEST(NameLength, CountsUtf16CodeUnitsUpTo64) {
    const std::string euro = "\xE2\x82\xAC";       // U+20AC: 3 bytes, 1 unit
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes, 1 code point, 2 units
    auto times = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += text;
        return out;
    };
    const struct {
        const char* what;
        std::string name;
        size_t units;
    } cases[] = {
        {"empty", "", 0},
        {"64 ASCII", std::string(64, 'a'), 64},
        {"65 ASCII", std::string(65, 'a'), 65},
        {"64 euro signs (192 bytes)", times(euro, 64), 64},
        {"65 euro signs", times(euro, 65), 65},
        {"32 emoji (128 bytes, 32 code points)", times(smile, 32), 64},
        {"33 emoji (33 code points)", times(smile, 33), 66},
        {"63 ASCII and an emoji", std::string(63, 'a') + smile, 65},
        {"U+FFFF is one unit, U+10000 two", "\xEF\xBF\xBF\xF0\x90\x80\x80", 3},
        {"Latin-1 bytes, one each", "caf\xE9 na\xEFve", 10},
        {"a lone lead byte, then ASCII", std::string("\xF0") + "abc", 4},
        {"encoded surrogate: three bytes", "\xED\xA0\x80", 3},
        {"overlong slash: two bytes", "\xC0\xAF", 2},
        {"beyond U+10FFFF: four bytes", "\xF4\x90\x80\x80", 4},
        {"cut emoji at the end", "ab\xF0\x9F\x98", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf16Length(c.name.c_str()), c.units);
        EXPECT_EQ(FitsNameLength(c.name.c_str()), c.units <= kMaxNameLength);
    }
    EXPECT_EQ(kMaxNameLength, 64u);
}

TEST(FindNameClash, GuNameAndOneNameForBothInAnyCase) {
    const struct {
        const char* app;
        const char* jre;
        NameClash clash;
    } cases[] = {
        {"Demo", "DemoJRE", NameClash::kNone},
        {"Demo", "", NameClash::kNone},
        {"", "", NameClash::kNone},
        {"", "rt", NameClash::kNone},
        {"Brimvale2", "Brimval", NameClash::kNone},
        {"Brimvale Demo", "rt", NameClash::kNone},
        {"Brimvale", "rt", NameClash::kAppNameIsGu},
        {"bRIMVALE", "", NameClash::kAppNameIsGu},
        {"Brimvale", "Brimvale", NameClash::kAppNameIsGu},
        {"", "BRIMVALE", NameClash::kJreNameIsGu},
        {"Demo", "brimvale", NameClash::kJreNameIsGu},
        {"Demo", "Demo", NameClash::kSameName},
        {"Demo", "dEMO", NameClash::kSameName},
        {"jre1.8", "JRE1.8", NameClash::kSameName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " / " + c.jre);
        EXPECT_EQ(FindNameClash(c.app, c.jre), c.clash);
    }
}

}  // namespace
