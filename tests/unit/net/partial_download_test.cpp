// What a later run makes of the bytes an earlier one kept: what it offers, what it throws away,
// and that going on feeds exactly the kept bytes and keeps the next ones after them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "partial_download.h"
#include "ring_buffer.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::PathExists;
using bvtest::ReadFile;
using bvtest::TempDir;
using bvtest::WriteFile;

constexpr const char* kUrl = "http://127.0.0.1:8080/Brimvale-rt-1-archive.p2.l2";

// Total and length are taken as text so that a case can pass something that is not a number. The
// layout must match what PartialDownload writes byte for byte, because a later test compares the
// whole state file with this string.
std::string State(const std::string& url, const std::string& total, const std::string& length) {
    return "url=" + url + "\netag=\"v1\"\nlast-modified=\ntotal=" + total + "\nlength=" + length +
           "\n";
}

// Each case gets a folder of its own, lays down the data and state files and checks what Load
// returns. A refusal must log its reason and remove both files, so that the next run does not meet
// the same bytes again.
TEST(PartialDownloadTest, OnlyWhatAnEarlierRunKeptForThisUrlIsOffered) {
    // The sizes in the table turn on these 3000 bytes: a state length of 2000 or 0 is accepted and
    // 3001 is not, while a total of 3000 is refused because a partial file must be shorter than
    // the whole. The cut state keeps 60 characters, which is the complete url line (54 with its
    // line break) and then the start of the etag line.
    const std::string kept(3000, 'k');
    struct Case {
        const char* what;
        std::string data;  // "-": no data file
        std::string state;  // "-": no state file
        int64_t offered;
        const char* line;  // null: nothing discarded
    } cases[] = {
        {"nothing kept", "-", "-", 0, nullptr},
        {"kept", kept, State(kUrl, "10000", "2000"), 3000, nullptr},
        {"more than the state counts is kept too", kept, State(kUrl, "10000", "0"), 3000,
         nullptr},
        {"another URL", kept, State("http://127.0.0.1:8080/other", "10000", "2000"), 0,
         "kept for another URL"},
        {"shorter than the state counts", kept, State(kUrl, "10000", "3001"), 0,
         "of a wrong length"},
        {"as long as the whole", kept, State(kUrl, "3000", "2000"), 0, "of a wrong length"},
        {"a state without its data", "-", State(kUrl, "10000", "2000"), 0, "damaged"},
        {"data without a state", kept, "-", 0, "damaged"},
        {"a key the state never has", kept, State(kUrl, "10000", "2000") + "x=1\n", 0, "damaged"},
        {"a number that is not one", kept, State(kUrl, "1e4", "2000"), 0, "damaged"},
        {"a state cut in a line", kept, State(kUrl, "10000", "2000").substr(0, 60), 0, "damaged"},
        {"empty", "", State(kUrl, "10000", "0"), 0, "empty"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "Partial-a.p2.l2";
        if (c.data != "-") {
            ASSERT_TRUE(WriteFile(path, c.data));
        }
        if (c.state != "-") {
            ASSERT_TRUE(WriteFile(path + ".state", c.state));
        }
        LogCapture log;
        PartialDownload partial(path, kUrl);
        EXPECT_EQ(partial.Load(), c.offered) << c.what;
        if (c.line) {
            EXPECT_TRUE(log.contains(std::string("Discarding the kept download ") + path + ": " +
                                     c.line))
                << c.what << "\n"
                << log.text();
            EXPECT_FALSE(PathExists(path)) << c.what;
            EXPECT_FALSE(PathExists(path + ".state")) << c.what;
        } else {
            // Having nothing kept is an ordinary start, so it must not be logged as a discard
            // either.
            EXPECT_EQ(log.count("Discarding"), 0) << c.what;
        }
        if (c.offered > 0) {
            // The cases that offer bytes share this total and etag; a new one with other values
            // needs its own expectation.
            EXPECT_EQ(partial.identity().total, 10000) << c.what;
            EXPECT_EQ(partial.identity().etag, "\"v1\"") << c.what;
        }
    }
}

TEST(PartialDownloadTest, GoingOnFeedsTheKeptBytesAndKeepsTheNextAfterThem) {
    TempDir dir;
    const std::string path = dir / "Partial-a.p2.l2";
    ASSERT_TRUE(WriteFile(path, "0123456789"));
    ASSERT_TRUE(WriteFile(path + ".state", State(kUrl, "100", "4")));
    // Nothing reads the buffer until the block below has ended, so it must have room for all ten
    // kept bytes.
    std::unique_ptr<RingBuffer> buffer = RingBuffer_create(4, 1024);
    {
        PartialDownload partial(path, kUrl);
        // The file's real size counts, 10, and not the 4 in the state: bytes may have reached the
        // file after the state was last written.
        ASSERT_EQ(partial.Load(), 10);
        ASSERT_TRUE(partial.FeedInto(buffer.get()));
        partial.Append("abc", 3);
    }  // ends as a broken download does: kept, with the state counting every byte
    char fed[32] = {};
    // Ten and not thirteen: FeedInto passes on the kept bytes, while Append adds to the file
    // alone.
    ASSERT_EQ(RingBuffer_read(buffer.get(), fed, sizeof fed), 10);
    EXPECT_EQ(std::string(fed, 10), "0123456789");
    EXPECT_EQ(ReadFile(path), "0123456789abc");
    // The new length is 10 kept bytes plus 3 appended.
    EXPECT_EQ(ReadFile(path + ".state"), State(kUrl, "100", "13"));

    PartialDownload again(path, kUrl);
    EXPECT_EQ(again.Load(), 13);
    // The server's file changed: the next body is kept from zero, under its own validators.
    again.StartOver(BodyIdentity{50, "\"v2\"", ""});
    again.Append("xy", 2);
    again.Discard("the archive was refused");
    EXPECT_FALSE(PathExists(path));
    EXPECT_FALSE(PathExists(path + ".state"));
}

TEST(PartialDownloadTest, ALinkInPlaceOfTheKeptBytesIsRefusedAndLeftUntouched) {
    TempDir dir;
    const std::string path = dir / "Partial-a.p2.l2";
    const std::string elsewhere = dir / "elsewhere";
    // The target's size agrees with the state written below, so the link itself is the only reason
    // left to refuse it.
    ASSERT_TRUE(WriteFile(elsewhere, std::string(3000, 'e')));
    if (!bvtest::MakeLink(elsewhere, path, false))
        GTEST_SKIP() << "no links here";
    ASSERT_TRUE(WriteFile(path + ".state", State(kUrl, "10000", "2000")));
    LogCapture log;
    PartialDownload partial(path, kUrl);
    EXPECT_EQ(partial.Load(), 0);
    EXPECT_TRUE(log.contains("is a link; refusing it and downloading whole.")) << log.text();
    // The target still exists, so this holds only if the link itself was removed.
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(ReadFile(elsewhere), std::string(3000, 'e'));
}

}  // namespace
