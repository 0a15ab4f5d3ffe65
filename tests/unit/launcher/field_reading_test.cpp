/*
 * Checks two input helpers: READSTRING, which takes NUL-ended fields from a file into an array of
 * a given size, and ArgumentPresent, which looks for a switch among the program's arguments. Each
 * field case reads twice from one stream, so the second value shows where the first call stopped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "test_support.h"
#include "wrapper_tail.h"

namespace {

// Size 500 leaves room for 499 characters, so the second call starts at character 500 and returns
// the 101 letters b. Nine characters with size 10 fill the room before the NUL is seen: the call
// warns, and the NUL becomes the next, empty field.
TEST(READSTRING, CutsLongFieldsAndLeavesTheRestUnread) {
    bvtest::TempDir dir;
    struct Case {
        const char* what;
        std::string content;
        int size;
        std::string first;   // what the first call returns
        std::string second;  // what the next call returns
        bool warns;
    } cases[] = {
        {"600 characters into 500 bytes",
         std::string(499, 'a') + std::string(101, 'b') + '\0' + "next", 500, std::string(499, 'a'),
         std::string(101, 'b'), true},
        {"size - 1 characters warn, the NUL reads as an empty field",
         std::string(9, 'x') + '\0' + "y", 10, std::string(9, 'x'), "", true},
        {"short field", std::string("abc\0def", 7), 10, "abc", "def", false},
        {"end of file ends the field", "abc", 10, "abc", "", false},
        {"NUL only", std::string(1, '\0'), 10, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "field";
        ASSERT_TRUE(bvtest::WriteFile(path, c.content));
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Covers the first call alone; what the second one prints is not compared.
        testing::internal::CaptureStdout();
        std::unique_ptr<char[]> first = READSTRING(file, "Test Field", c.size);
        std::string printed = testing::internal::GetCapturedStdout();
        std::unique_ptr<char[]> second = READSTRING(file, "Test Field", c.size);
        fclose(file);
        EXPECT_EQ(first.get(), c.first);
        EXPECT_EQ(second.get(), c.second);
        std::string warning = "***WARNING - STRING TOO LONG FOR ALLOC " +
                              std::to_string(c.size - 1) + ">" + std::to_string(c.size) +
                              "! (READSTRING) [" + c.first + "]\n";
        EXPECT_EQ(printed, c.warns ? warning : "");
        // The array is zero-filled to its full size.
        EXPECT_EQ(first[c.size - 1], '\0');
    }
}

// The whole text has to match, so "/Repairs" and "othe" are not found. Null and empty text match
// nothing, and count 0 hides even an argument that is there.
TEST(ArgumentPresent, ComparesWithoutLetterCase) {
    char a0[] = "/s", a1[] = "/Repair", a2[] = "other";
    char* args[] = {a0, a1, a2};
    struct Case {
        const char* text;
        int count;
        bool present;
    } cases[] = {
        {"/S", 3, true},        {"/s", 3, true},     {"/REPAIR", 3, true}, {"/REINSTALL", 3, false},
        {"", 3, false},         {nullptr, 3, false}, {"/S", 0, false},     {"/", 3, false},
        {"/Repairs", 3, false}, {"othe", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ArgumentPresent(c.text, c.count, args), c.present);
    }
}

}  // namespace
