#include "name_rules.h"

#include <gtest/gtest.h>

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

}  // namespace
