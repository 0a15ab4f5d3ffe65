#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "fs.h"
#include "fs_testing.h"
#include "log.h"
#include "platform.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::TempDir;

constexpr long long kBlock = kFindMarkerBlock;

// The search as a plain byte-at-a-time loop over the file's bytes from `*pos`, to hold the block
// version against. Advances `*pos` past what it consumed.
long long ReferenceFind(const std::string& bytes, size_t* pos, const std::string& marker) {
    if (marker.empty())
        return 0;
    size_t matched = 0;
    long long count = 0;
    for (;;) {
        ++count;
        if (*pos >= bytes.size())
            return -1;
        char c = bytes[(*pos)++];
        matched = (c == marker[matched]) ? matched + 1 : 0;
        if (matched == marker.size())
            return count;
    }
}

// Runs the search with two threads on any file of at least one byte while it lives.
struct TwoThreadSearch {
    TwoThreadSearch() {
        FsHooksForTesting hooks;
        hooks.parallelScanMinimum = 1;
        SetFsHooksForTesting(hooks);
    }
    ~TwoThreadSearch() { SetFsHooksForTesting(FsHooksForTesting()); }
};

long long Find(FILE* file, const std::string& marker, const char* name = "test marker") {
    return FindMarker(file, reinterpret_cast<const uint8_t*>(marker.data()),
                      static_cast<int>(marker.size()), name);
}

// 128 bytes opening with 0x1D, none of the others 0x1D, like the wrapper tail's marker.
std::string TailStyleMarker() {
    std::string m(1, '\x1D');
    for (int i = 1; i < 128; ++i)
        m += static_cast<char>(0x20 + (i * 37) % 90);
    return m;
}

struct Case {
    const char* name;
    std::string content;
    std::string marker;
    long long start;   // file position when the search begins
    long long result;  // expected return value
    int next;          // the byte read right after, or EOF
};

TEST(FindMarker, Table) {
    const std::string tail = TailStyleMarker();
    const std::string big(kBlock + 100, 'x');
    std::string straddle = std::string(kBlock - 2, 'x') + "MARK" + "!";
    std::string straddleFromTen = std::string(10 + kBlock - 1, 'x') + "MARK" + "?";
    // A partial match that breaks right at the block boundary, then the real one.
    std::string brokenAtBoundary = std::string(kBlock - 3, 'x') + "MAR" + "xMARK" + "#";
    // Runs of the first byte: every other one starts a match, the others end the one before.
    std::string evenRunAcross = std::string(kBlock - 1, 'x') + "MMMARK" + "=";
    std::string oddRunAcross = std::string(kBlock - 2, 'x') + "MMMMARK" + "MARK" + "+";
    const Case cases[] = {
        {"at start", std::string("PE\0\0xyz", 7), std::string("PE\0\0", 4), 0, 4, 'x'},
        {"in the middle", "0123PE45", "PE", 0, 6, '4'},
        {"at the end", "....abc", "abc", 0, 7, EOF},
        {"first occurrence wins", "abXabY", "ab", 0, 2, 'X'},
        {"not found", "abcdef", "xyz", 0, -1, EOF},
        {"no restart after a broken match", "aab", "ab", 0, -1, EOF},
        {"found after a broken match", "aabab!", "ab", 0, 5, '!'},
        {"self-overlapping marker", "aaab.", "aab", 0, -1, EOF},
        {"tail marker after its own first byte", "junk\x1D" + tail + "rest", tail, 0, -1, EOF},
        {"tail marker found", "junk" + tail + "rest", tail, 0, 4 + 128, 'r'},
        {"zero length", "abc", "", 0, 0, 'a'},
        {"counted from the start position", "ab.ab-", "ab", 3, 2, '-'},
        {"marker before the start position is not seen", "ab.....", "ab", 1, -1, EOF},
        {"straddles the read block", straddle, "MARK", 0, kBlock + 2, '!'},
        {"straddles the block from offset 10", straddleFromTen, "MARK", 10, kBlock + 3, '?'},
        {"partial match at the block end", brokenAtBoundary, "MARK", 0, kBlock + 5, '#'},
        {"beyond the first block", big + "Z@", "Z", 0, kBlock + 101, '@'},
        {"odd run of first bytes hides the marker", "MMARK", "MARK", 0, -1, EOF},
        {"even run of first bytes", "xMMMARK.", "MARK", 0, 7, '.'},
        {"even run across the block end", evenRunAcross, "MARK", 0, kBlock + 5, '='},
        {"odd run across the block end", oddRunAcross, "MARK", 0, kBlock + 9, '+'},
        {"run of first bytes at the very end", "xyMMM", "MARK", 0, -1, EOF},
    };
    TempDir dir;
    for (bool twoThreads : {false, true}) {
        std::unique_ptr<TwoThreadSearch> mode(twoThreads ? new TwoThreadSearch : nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (twoThreads ? " (two threads)" : ""));
            const std::string path = dir / "subject";
            ASSERT_TRUE(bvtest::WriteFile(path, c.content));
            FILE* file = fopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(fseek(file, static_cast<long>(c.start), SEEK_SET), 0);
            LogCapture log;
            EXPECT_EQ(Find(file, c.marker), c.result);
            EXPECT_EQ(fgetc(file), c.next);
            EXPECT_EQ(log.contains("Could not find marker: test marker\n"), c.result == -1)
                << log.text();
            fclose(file);
        }
    }
}

// Random files over a small alphabet, so partial matches are frequent, searched hit after hit
// by both versions; results and file positions must agree throughout.
TEST(FindMarker, AgreesWithByteAtATimeSearch) {
    struct Gen {
        unsigned seed;
        size_t size;
        const char* alphabet;
        std::string marker;
        int hitsToCheck;
    };
    const Gen gens[] = {
        {1, 3 * kBlock + 17, "ab", "aab", 64},
        {2, 3 * kBlock + 5, "abc", "aabacab", 64},
        {3, 2 * kBlock + 99, "abcd", "abcdabca", 64},
        {4, 40000, "ab", "aaaab", 1000000},               // whole file
        {5, 2 * kBlock, "xy", std::string(40, 'x'), 10},  // long marker, rarely or never found
        // Never found by chance, so each search runs across block boundaries through many
        // partial matches.
        {6, 3 * kBlock + 1, "abcdefgh", "abcdefgha", 10},
        // First and second byte differ (the skipping search), with frequent runs of the first.
        {7, 3 * kBlock + 3, "ab", "abab", 64},
        {8, 2 * kBlock + 11, "aab", "abaab", 64},
        {9, 3 * kBlock + 1, "ab", "abbbbbbbbbbbbbbbba", 10},
        {10, 2 * kBlock + 5, "abcdefghijklmnopqrstuvwxyz", "qu", 1000000},
        // Bytes outside the marker, where a two-thread search can split, rare or frequent.
        {11, 3 * kBlock + 9, "aaaaaaaaaaaaaabx", "aab", 64},
        {12, 2 * kBlock + 3, "abx", "abab", 1000000},
    };
    TempDir dir;
    for (bool twoThreads : {false, true}) {
        std::unique_ptr<TwoThreadSearch> mode(twoThreads ? new TwoThreadSearch : nullptr);
        for (const Gen& g : gens) {
            SCOPED_TRACE("seed " + std::to_string(g.seed) + (twoThreads ? " (two threads)" : ""));
            std::mt19937 rng(g.seed);
            std::string content(g.size, '\0');
            size_t n = strlen(g.alphabet);
            for (char& ch : content)
                ch = g.alphabet[rng() % n];
            // Plant the marker once right across each block boundary as well.
            for (size_t at = kBlock - g.marker.size() / 2; at + g.marker.size() < g.size;
                 at += kBlock)
                content.replace(at, g.marker.size(), g.marker);
            const std::string path = dir / ("gen" + std::to_string(g.seed));
            ASSERT_TRUE(bvtest::WriteFile(path, content));
            FILE* file = fopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            LogCapture log;
            size_t pos = 0;
            int hits = 0;
            // Every two-thread search starts a thread: a few dozen hits show the splits.
            const int hitsToCheck = twoThreads ? std::min(g.hitsToCheck, 64) : g.hitsToCheck;
            for (; hits < hitsToCheck; ++hits) {
                long long expected = ReferenceFind(content, &pos, g.marker);
                long long got = Find(file, g.marker);
                ASSERT_EQ(got, expected) << "hit " << hits;
                if (expected < 0)
                    break;
                ASSERT_EQ(ftell(file), static_cast<long>(pos)) << "hit " << hits;
            }
            EXPECT_GT(hits, 0);
            fclose(file);
        }
    }
}

// The two-thread search splits the file in the middle and lets the second thread start after the
// first byte there that occurs nowhere in the marker. Matches, partial matches and runs of the
// marker's first byte placed right across the middle give the byte-at-a-time result.
TEST(FindMarker, TwoThreadsAgreeAroundTheMiddle) {
    const std::string marker = "MARK";
    const size_t half = kBlock + 1000;
    struct Case {
        const char* name;
        std::string middle;  // centred on the file's middle
        char filler;         // the bytes around it
    };
    const Case cases[] = {
        {"marker across the middle", "MARK", 'x'},
        {"odd run of first bytes across the middle", "MMMMARK", 'x'},
        {"even run of first bytes across the middle", "MMMARK", 'x'},
        {"broken match, then the marker", "MARMARK", 'x'},
        {"only marker bytes around the middle", std::string(3000, 'A') + "MARK", 'x'},
        {"only marker bytes in the whole file", "MARK", 'R'},
        {"only marker bytes and no marker", "MMARK", 'K'},
        {"nothing near the middle", "", 'x'},
    };
    TempDir dir;
    TwoThreadSearch mode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(2 * half, c.filler);
        content.replace(half - c.middle.size() / 2, c.middle.size(), c.middle);
        content.replace(half + 50000, marker.size(), marker);  // a later one, found second
        const std::string path = dir / "subject";
        ASSERT_TRUE(bvtest::WriteFile(path, content));
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        LogCapture log;
        // One byte taken through stdio first: the search starts where the stream is, with the
        // rest of stdio's buffer still unread.
        ASSERT_EQ(fgetc(file), content[0]);
        size_t pos = 1;
        for (int hit = 0; hit < 3; ++hit) {
            long long expected = ReferenceFind(content, &pos, marker);
            ASSERT_EQ(Find(file, marker), expected) << "hit " << hit;
            if (expected < 0)
                break;
            ASSERT_EQ(ftell(file), static_cast<long>(pos)) << "hit " << hit;
        }
        fclose(file);
    }
}

// The two-thread search reads through handles of its own: they read at any offset, beside each
// other, and leave the stream where it was.
TEST(FindMarker, ReadHandlesReadAtOffsetsAndLeaveTheStreamAlone) {
    TempDir dir;
    const std::string path = dir / "subject";
    ASSERT_TRUE(bvtest::WriteFile(path, "0123456789abcdef"));
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fgetc(file), '0');
    EXPECT_EQ(platform::FileSize64(file), 16);
    platform::ReadHandle* first = platform::OpenReadHandle(file);
    platform::ReadHandle* second = platform::OpenReadHandle(file);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(platform::ReadAt(first, bytes, 4, 10), 4);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    EXPECT_EQ(platform::ReadAt(second, bytes, 8, 12), 4);  // short at the end
    EXPECT_EQ(std::string(bytes, 4), "cdef");
    EXPECT_EQ(platform::ReadAt(first, bytes, 8, 16), 0);
    EXPECT_EQ(platform::ReadAt(second, bytes, 2, 1), 2);
    EXPECT_EQ(std::string(bytes, 2), "12");
    platform::CloseReadHandle(first);
    platform::CloseReadHandle(second);
    EXPECT_EQ(fgetc(file), '1');
    fclose(file);
}

// A read that fails in the second half must not lose the marker behind it: the search still gives
// the byte-at-a-time result, whether the read works when tried again or never does.
TEST(FindMarker, TwoThreadsSurviveAFailedRead) {
    static int64_t failFrom;
    static int failuresLeft;
    struct Reads {
        static int64_t At(platform::ReadHandle* handle, void* buffer, size_t size, int64_t at) {
            if (at >= failFrom && failuresLeft > 0) {
                --failuresLeft;
                return -1;
            }
            return platform::ReadAt(handle, buffer, size, at);
        }
    };
    const std::string marker = "MARK";
    std::string content(6 * kBlock, 'x');
    content.replace(5 * kBlock + 7, marker.size(), marker);
    TempDir dir;
    const std::string path = dir / "subject";
    ASSERT_TRUE(bvtest::WriteFile(path, content));
    for (int failures : {1, 1 << 30}) {
        SCOPED_TRACE(failures == 1 ? "fails once" : "fails every time");
        FsHooksForTesting hooks;
        hooks.parallelScanMinimum = 1;
        hooks.readAt = Reads::At;
        SetFsHooksForTesting(hooks);
        failFrom = 4 * kBlock;  // past the middle, where the second thread has started
        failuresLeft = failures;
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        LogCapture log;
        EXPECT_EQ(Find(file, marker), 5 * kBlock + 11);
        EXPECT_EQ(fgetc(file), 'x');
        EXPECT_LT(failuresLeft, failures);  // a read did fail
        fclose(file);
    }
    SetFsHooksForTesting(FsHooksForTesting());
}

}  // namespace
