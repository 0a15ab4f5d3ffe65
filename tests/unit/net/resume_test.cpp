// Whether the answer to a request for the rest of a broken download continues the same body.
#include <gtest/gtest.h>

#include <string>

#include "resume.h"

namespace {

// Both ends of a range are inclusive, so 0-0/1 is a whole body of one byte, and the last position
// must be below the total: 100-999/1000 parses while 100-1000/1000 does not. A total of * is
// refused because the rest cannot be measured against an unknown length.
TEST(ContentRangeTest, OnlyAWholeByteRangeWithAKnownTotalParses) {
    struct Case {
        // The unit name matches in either case, as the second row shows, but a space inside the
        // numbers or a letter after the total makes the text fail.
        const char* text;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 100-999/1000", true, 100, 999, 1000},
        {"Bytes 0-0/1", true, 0, 0, 1},
        {"bytes 5-9/8000000000", true, 5, 9, 8000000000},
        {"bytes 100-999/*", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"bytes 100-99/1000", false, 0, 0, 0},   // ends before it starts
        {"bytes 100-1000/1000", false, 0, 0, 0}, // past the total
        {"bytes -5-9/10", false, 0, 0, 0},
        {"bytes 1-2/3x", false, 0, 0, 0},
        {"bytes 1 -2/3", false, 0, 0, 0},
        {"items 1-2/3", false, 0, 0, 0},
        {"bytes 1-2/99999999999999999999", false, 0, 0, 0},  // would overflow
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects -1, so an output that a successful parse forgot to set shows up as a
        // mismatch.
        int64_t first = -1, last = -1, total = -1;
        EXPECT_EQ(ParseContentRange(c.text, &first, &last, &total), c.ok) << c.text;
        // The zeros in the failing rows are filler: the outputs are not compared after a refusal.
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(last, c.last) << c.text;
            EXPECT_EQ(total, c.total) << c.text;
        }
    }
}

// Each row asks about the same broken download, cut after 400 of 1000 bytes. A 206 goes on from
// the offset if its range starts at 400, its total is 1000 and its length, when given, fits the
// range. A 200 sends the body from its start, so the first 400 bytes have to be skipped. A missing
// validator is accepted in a 206 but not in a 200 when the first answer had an ETag.
TEST(ResumeAnswerTest, TheRestOfTheSameBodyGoesOnAndAnythingElseIsRefused) {
    // The values are the total length, the ETag with its quotes, and the date.
    BodyIdentity tagged{1000, "\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT"};
    BodyIdentity dated{1000, "", "Tue, 01 Dec 2026 10:00:00 GMT"};
    // With no validator to compare, the total and the range alone decide.
    BodyIdentity bare{1000, "", ""};
    // The range holds 999 - 400 + 1 = 600 bytes, which is the length the matching 206 rows give.
    const std::string range = "bytes 400-999/1000";
    struct Case {
        const char* what;
        const BodyIdentity* first;
        ResumeAnswer answer;
        ResumeVerdict verdict;
    } cases[] = {
        {"206 from the offset", &tagged, {206, 600, range, "\"v1\"", ""}, ResumeVerdict::kContinue},
        {"206 without validators (If-Range matched)", &tagged, {206, 600, range, "", ""},
         ResumeVerdict::kContinue},
        {"206 without a length", &bare, {206, -1, range, "", ""}, ResumeVerdict::kContinue},
        {"206 of a shorter part", &bare, {206, 100, "bytes 400-499/1000", "", ""},
         ResumeVerdict::kContinue},
        {"206 from another offset", &tagged, {206, 601, "bytes 399-999/1000", "\"v1\"", ""},
         ResumeVerdict::kRefuse},
        {"206 of another total", &bare, {206, 600, "bytes 400-1099/1100", "", ""},
         ResumeVerdict::kRefuse},
        {"206 whose length disagrees with its range", &bare, {206, 500, range, "", ""},
         ResumeVerdict::kRefuse},
        {"206 without Content-Range", &bare, {206, 600, "", "", ""}, ResumeVerdict::kRefuse},
        {"206 with another ETag", &tagged, {206, 600, range, "\"v2\"", ""},
         ResumeVerdict::kRefuse},
        {"206 with another date", &dated, {206, 600, range, "", "Wed, 02 Dec 2026 10:00:00 GMT"},
         ResumeVerdict::kRefuse},
        {"200 of a server that ignores ranges", &tagged, {200, 1000, "", "\"v1\"", ""},
         ResumeVerdict::kSkipPrefix},
        {"200 with the same date", &dated,
         {200, 1000, "", "", "Tue, 01 Dec 2026 10:00:00 GMT"}, ResumeVerdict::kSkipPrefix},
        {"200 without any validator, same total", &bare, {200, 1000, "", "", ""},
         ResumeVerdict::kSkipPrefix},
        {"200 with a new ETag (the file changed)", &tagged, {200, 1000, "", "\"v2\"", ""},
         ResumeVerdict::kRefuse},
        {"200 that drops the ETag", &tagged, {200, 1000, "", "", ""}, ResumeVerdict::kRefuse},
        {"200 of another length", &bare, {200, 999, "", "", ""}, ResumeVerdict::kRefuse},
        {"200 without a length", &bare, {200, -1, "", "", ""}, ResumeVerdict::kRefuse},
        {"416", &tagged, {416, 0, "bytes */1000", "", ""}, ResumeVerdict::kRefuse},
        {"503", &bare, {503, 10, "", "", ""}, ResumeVerdict::kRefuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeResumeAnswer(*c.first, 400, c.answer), c.verdict) << c.what;
}

TEST(ResumeAnswerTest, NothingResumesWithoutATotalOrBeyondIt) {
    // For a bare identity of 1000 bytes cut at 400 this answer gives kSkipPrefix in the test
    // above, so each refusal here comes from the identity or the offset.
    const ResumeAnswer whole{200, 1000, "", "", ""};
    // A total of -1 means that the first answer gave no length.
    EXPECT_EQ(JudgeResumeAnswer(BodyIdentity{-1, "", ""}, 400, whole), ResumeVerdict::kRefuse);
    EXPECT_EQ(JudgeResumeAnswer(BodyIdentity{1000, "", ""}, 0, whole), ResumeVerdict::kRefuse);
    // An offset equal to the total leaves no byte to ask for.
    EXPECT_EQ(JudgeResumeAnswer(BodyIdentity{1000, "", ""}, 1000, whole), ResumeVerdict::kRefuse);
}

// HTTP compares If-Range strongly, so a weak tag, marked W/, cannot be sent there. The date takes
// its place, and with neither the value is empty.
TEST(ResumeAnswerTest, IfRangeCarriesAStrongETagElseTheDate) {
    EXPECT_EQ(IfRangeValue(BodyIdentity{1, "\"a\"", "date"}), "\"a\"");
    EXPECT_EQ(IfRangeValue(BodyIdentity{1, "W/\"a\"", "date"}), "date");
    EXPECT_EQ(IfRangeValue(BodyIdentity{1, "W/\"a\"", ""}), "");
    EXPECT_EQ(IfRangeValue(BodyIdentity{1, "", ""}), "");
    // What cannot go back into a request header is no validator at all.
    EXPECT_EQ(UsableValidator("\"ok\""), "\"ok\"");
    // A carriage return inside a header value could end the header line early.
    EXPECT_EQ(UsableValidator("\"a\rb\""), "");
    EXPECT_EQ(UsableValidator(std::string(300, 'x')), "");
}

}  // namespace
