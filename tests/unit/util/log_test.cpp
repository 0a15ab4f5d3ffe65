#include "log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fs.h"
#include "log_testing.h"
#include "platform.h"
#include "test_support.h"

namespace {

// A scripted millisecond timer: each read takes the next value, the last one repeats.
std::vector<uint32_t> g_ticks;
size_t g_tick = 0;
uint32_t ScriptedTimer() {
    uint32_t value = g_ticks[g_tick < g_ticks.size() ? g_tick : g_ticks.size() - 1];
    ++g_tick;
    return value;
}
void ScriptTimer(std::vector<uint32_t> ticks) {
    g_ticks = std::move(ticks);
    g_tick = 0;
    SetLogTimerForTesting(ScriptedTimer);
}

const std::string kFirst = "+0        ";  // "+0", padded to 8, then the separating space
const std::string kStars = "*******************************************\n";
const std::string kPlus = "++++++++++++++++++++++++++++++++++++++++++++++++\n";
const std::string kMinus = "------------------------------------------------\n";

class LogTest : public testing::Test {
protected:
    void SetUp() override { ResetLogStateForTesting(); }
    void TearDown() override {
        if (LogFileIsOpen())
            CloseLogFile();
        ResetLogStateForTesting();
    }
    bvtest::LogCapture capture;
};

TEST_F(LogTest, PrefixCarriesTimeSinceEndOfPreviousMessage) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ticks;  // start and end of the first message, then of the second
        std::string secondPrefix;
    };
    const Case cases[] = {
        {"short value padded to 8", {1000, 1000, 1005, 1005}, "+5        "},
        {"eight digits fill the field", {1000, 1000, 12346678, 12346678}, "+12345678 "},
        {"nine digits printed in full", {1000, 1000, 123457789, 123457789}, "+123456789 "},
        {"measured from the end of the previous message", {100, 150, 200, 200}, "+50       "},
        {"timer wrap still gives the gap", {0xFFFFFFF0u, 0xFFFFFFF0u, 0x10, 0x10}, "+32       "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::LogCapture local;
        ResetLogStateForTesting();
        ScriptTimer(c.ticks);
        LogMessage("one %d\n", 1);
        LogMessage("two %s\n", "2");
        EXPECT_EQ(local.text(), kFirst + "one 1\n" + c.secondPrefix + "two 2\n");
    }
}

TEST_F(LogTest, BannersFramesAndUnterminatedMessagesAreExact) {
    ScriptTimer({7});
    LogSectionStart("Extracting wrapper tail");
    LogSectionEnd("Launching");
    LogError("Unable to create App Temp folder\n");
    LogMessage("[Extractor] Performing reinstall...");
    LogMessage("done\n");
    const std::string p = kFirst;
    EXPECT_EQ(capture.text(),
              p + kPlus + p + "+++ Start: Extracting wrapper tail\n" + p + kPlus +  //
                  p + kMinus + p + "--- End: Launching\n" + p + kMinus +            //
                  p + kStars + p + "Unable to create App Temp folder\n" + p + kStars + p +
                  "[Extractor] Performing reinstall..." + p + "done\n");
}

TEST_F(LogTest, LastErrorLineNamesComponentOperationCodeAndSystemText) {
    ScriptTimer({7});
    const int code = 2;  // file not found on both platforms
    std::string text = platform::ErrorText(code);
    ASSERT_FALSE(text.empty());
    platform::SetLastErrorCode(code);
    LogLastError("Extractor", "MoveFileEx");
    EXPECT_EQ(capture.text(),
              kFirst + "[Extractor] MoveFileEx failed with error 2: " + text + "\n");
}

// The file name and location, what reaches the file, and that it is held exclusively.
TEST_F(LogTest, LogFileHoldsOnlyMessagesBetweenOpenAndClose) {
    ScriptTimer({7});
    bvtest::TempDir master;
    ASSERT_TRUE(bvtest::MakeFolders(master / "logs"));

    LogMessage("before open\n");
    int64_t before = 0, after = 0;
    int ms = 0;
    ASSERT_TRUE(platform::WallClock(&before, &ms));
    OpenLogFile(master.path());
    ASSERT_TRUE(platform::WallClock(&after, &ms));
    ASSERT_TRUE(LogFileIsOpen());
    LogMessage("in file %d\n", 1);

    std::string out = capture.text();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\\[Extractor\\] Logging to (.*)\n")));
    const std::string path = m[1];
    const std::string folder = master / "logs";
    ASSERT_EQ(path.compare(0, folder.size() + 1, folder + platform::kPathSep), 0) << path;
    const std::string name = path.substr(folder.size() + 1);
    ASSERT_TRUE(std::regex_match(
        name, m, std::regex("Wrapper-(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)-\\d{3}\\.log")))
        << name;
    // The stamp is the local time of the opening moment.
    std::vector<std::string> stamps;
    for (int64_t s = before; s <= after; ++s) {
        struct tm local;
        ASSERT_TRUE(platform::LocalTime(s, &local));
        char text[64];
        strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
        stamps.push_back(text);
    }
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), m[1].str()), stamps.end()) << name;
    EXPECT_TRUE(capture.contains("[Extractor] Opening the file for writing returned 0\n"));

    // Nobody else may open the file while the run holds it.
    int error = 0;
    FILE* second = platform::OpenFileExclusive(path.c_str(), &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error, 0);
    if (second)
        fclose(second);

    CloseLogFile();
    EXPECT_FALSE(LogFileIsOpen());
    LogMessage("after close\n");
    CloseLogFile();  // a later call only logs

    const std::string eol = platform::kIsWindows ? "\r\n" : "\n";  // text mode
    EXPECT_EQ(bvtest::ReadFile(path),
              kFirst + "in file 1" + eol + kFirst + "[Utils] Closing logging file." + eol);
    EXPECT_EQ(capture.count("[Utils] Closing logging file.\n"), 2);
    EXPECT_TRUE(capture.contains(kFirst + "after close\n"));

    FILE* reopened = platform::OpenFileExclusive(path.c_str(), &error);
    EXPECT_NE(reopened, nullptr) << "released after CloseLogFile";
    if (reopened)
        fclose(reopened);
}

TEST_F(LogTest, ExclusiveOpenRefusesASecondOpenUntilTheFirstCloses) {
    bvtest::TempDir dir;
    const std::string path = dir / "held.log";
    int error = -1;
    FILE* first = platform::OpenFileExclusive(path.c_str(), &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, 0);
    FILE* second = platform::OpenFileExclusive(path.c_str(), &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error, 0);
    fclose(first);
    FILE* third = platform::OpenFileExclusive(path.c_str(), &error);
    EXPECT_NE(third, nullptr);
    if (third)
        fclose(third);
}

TEST_F(LogTest, MissingLogsFolderLeavesTheRunOnStandardOutput) {
    ScriptTimer({7});
    bvtest::TempDir master;  // no logs folder inside
    OpenLogFile(master.path());
    EXPECT_FALSE(LogFileIsOpen());
    EXPECT_TRUE(capture.contains("[Extractor] Opening the file for writing returned 2\n"));
    LogMessage("still logged\n");
    EXPECT_TRUE(capture.contains(kFirst + "still logged\n"));
}

// A logs folder that is a link gets no log file: the run logs to standard output only.
TEST_F(LogTest, LinkedLogsFolderGetsNoLogFile) {
    ScriptTimer({7});
    bvtest::TempDir master, outside;
    if (!bvtest::MakeLink(outside.path(), master / "logs", true))
        GTEST_SKIP() << "this platform or account cannot make symbolic links";
    OpenLogFile(master.path());
    EXPECT_FALSE(LogFileIsOpen());
    EXPECT_TRUE(capture.contains("[Extractor] The logs folder " + (master / "logs") +
                                 " is a link; no log file is written into it\n"));
    std::unique_ptr<FolderListing> listing = OpenListing(outside.path());
    ASSERT_TRUE(listing);
    while (const char* name = NextEntry(*listing))
        EXPECT_EQ(name[0], '.') << name;
}

// A hot loop's messages, gathered: nothing is written until the gathering ends, and then the very
// bytes (prefixes and times included) that writing them one by one gives.
TEST_F(LogTest, GatheredMessagesAreTheSameBytesWrittenLater) {
    auto messages = [] {
        LogMessage("[DynProps] Dynamic Param %d: %s=[%s]\n", 0, "a", "x");
        LogMessage("[Extractor] Performing repair...");
        LogMessage("%s\n", "continued");
    };
    const std::string expected = kFirst + "[DynProps] Dynamic Param 0: a=[x]\n" +
                                 "+3        [Extractor] Performing repair..." +
                                 "+7        continued\n";
    ScriptTimer({100, 103, 110});  // gathering reads the timer once per message
    LogBatchBegin();
    messages();
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(LogBatchEnd());
    EXPECT_EQ(capture.text(), expected);
    EXPECT_FALSE(LogBatchEnd()) << "no longer gathering";

    ResetLogStateForTesting();
    ScriptTimer({100, 100, 103, 103, 110, 110});
    messages();
    EXPECT_EQ(capture.text(), expected + expected);
}

std::string Printf(const char* format, ...) BV_PRINTF(1, 2);
std::string Printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Gathering formats the common conversions itself and leaves the rest to stdio: either way a
// message reads as printf prints it, and its prefix as the one written at once.
TEST_F(LogTest, GatheredMessagesReadAsPrintfPrintsThem) {
// clang-format off
#define BV_CASE(...) {#__VA_ARGS__, [&] { LogMessage(__VA_ARGS__); }, Printf(__VA_ARGS__)}
    // clang-format on
    const std::string longText(150, 'v');
    struct Case {
        const char* what;
        std::function<void()> log;
        std::string expected;
    } cases[] = {
        BV_CASE("plain text, no conversion\n"),
        BV_CASE("[DynProps] Dynamic Param %d: %s=[%s]\n", 7, "name", "value"),
        BV_CASE("%d %d %d %u %u", 0, -1, INT_MIN, 0u, UINT_MAX),
        BV_CASE("%s|%s|%.99s...|%.3s|%.0s|%.10s", "", "x", longText.c_str(), "ab", "gone", "short"),
        BV_CASE("100%% done, %d%%", 50),
        BV_CASE("[%.s] is empty", "not shown"),  // no digits: precision 0, left to stdio
        // Left to stdio: widths, flags, other conversions.
        BV_CASE("%5d|%-4s|%x|%c|%llu|%ld", 42, "ab", 255u, 'c', 1ull << 40, -3L),
        BV_CASE("[%s] then %08.3f", "kept", 3.14159),
    };
#undef BV_CASE
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = capture.text().size();
        ResetLogStateForTesting();
        ScriptTimer({100, 100, 12345778, 12345778, 123456789, 123456789, 124691356, 124691356});
        for (int i = 0; i < 4; ++i)
            c.log();
        const std::string written = capture.text().substr(before);
        EXPECT_EQ(written, kFirst + c.expected + "+12345678 " + c.expected + "+111111011 " +
                               c.expected + "+1234567  " + c.expected);

        // The second and the fourth message are old enough to write what was gathered; the timer
        // is read again after each write.
        before = capture.text().size();
        ResetLogStateForTesting();
        ScriptTimer({100, 12345778, 12345778, 123456789, 124691356});
        LogBatchBegin();
        for (int i = 0; i < 4; ++i)
            c.log();
        LogBatchEnd();
        EXPECT_EQ(capture.text().substr(before), written);
    }
}

unsigned LogOnce(void*) {
    LogMessage("from another thread\n");
    return 0;
}

// What writes gathered messages before the gathering ends: their age, their size, the log file
// closing. Another thread's messages are never gathered.
TEST_F(LogTest, GatheredMessagesAreWrittenWhenOldLargeOrTheLogCloses) {
    {
        SCOPED_TRACE("50 ms after the first");
        ScriptTimer({1000, 1049, 1050});
        LogBatchBegin();
        LogMessage("first\n");
        LogMessage("second\n");
        EXPECT_EQ(capture.text(), "");
        LogMessage("third\n");
        EXPECT_EQ(capture.text(), kFirst + "first\n+49       second\n+1        third\n");
        LogBatchEnd();
    }
    {
        SCOPED_TRACE("64 KB");
        ScriptTimer({5});
        LogBatchBegin();
        LogMessage("small\n");
        EXPECT_FALSE(capture.contains("small"));
        const std::string large(70000, 'x');
        LogMessage("%s\n", large.c_str());
        EXPECT_TRUE(capture.contains("small\n+0        " + large + "\n"));
        LogBatchEnd();
    }
    {
        SCOPED_TRACE("another thread");
        LogBatchBegin();
        LogMessage("gathered\n");
        platform::Thread* thread = platform::ThreadCreate(LogOnce, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(platform::ThreadWait(thread, platform::kWaitForever), 0);
        platform::ThreadClose(thread);
        EXPECT_TRUE(capture.contains("from another thread\n"));
        EXPECT_FALSE(capture.contains("gathered"));
        LogBatchEnd();
        EXPECT_TRUE(capture.contains("gathered"));
    }
    {
        SCOPED_TRACE("the log file opening and closing");
        bvtest::TempDir master;
        ASSERT_TRUE(bvtest::MakeFolders(master / "logs"));
        ScriptTimer({9});
        LogBatchBegin();
        LogMessage("before the file\n");
        OpenLogFile(master.path());  // its own lines are gathered too, and stay out of the file
        LogMessage("in the file\n");
        CloseLogFile();
        EXPECT_TRUE(capture.contains("before the file\n"));
        EXPECT_TRUE(capture.contains("in the file\n+0        [Utils] Closing logging file.\n"));
        LogBatchEnd();
        std::unique_ptr<FolderListing> logs = OpenListing(master / "logs");
        ASSERT_TRUE(logs);
        std::string text;
        while (const char* name = NextEntry(*logs))
            if (name[0] != '.')
                text = bvtest::ReadFile(master / (std::string("logs/") + name));
        CloseListing(logs);
        const std::string eol = platform::kIsWindows ? "\r\n" : "\n";  // text mode
        EXPECT_EQ(text,
                  kFirst + "in the file" + eol + kFirst + "[Utils] Closing logging file." + eol);
    }
}

// Pipeline stages, downloads and the splash log at once; nothing may be lost, and no message is
// torn: another thread's output never lands between a prefix and its text.
unsigned LogFromThread(void* argument) {
    int id = *static_cast<int*>(argument);
    for (int i = 0; i < 200; ++i)
        LogMessage("[T%d] message %d\n", id, i);
    return 0;
}

TEST_F(LogTest, ConcurrentMessagesAllArrive) {
    int ids[4] = {0, 1, 2, 3};
    platform::Thread* threads[4];
    for (int t = 0; t < 4; ++t) {
        threads[t] = platform::ThreadCreate(LogFromThread, &ids[t]);
        ASSERT_NE(threads[t], nullptr);
    }
    for (platform::Thread* thread : threads) {
        EXPECT_EQ(platform::ThreadWait(thread, platform::kWaitForever), 0);
        platform::ThreadClose(thread);
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 200; i += 199) {
            std::string message =
                "[T" + std::to_string(t) + "] message " + std::to_string(i) + "\n";
            EXPECT_EQ(capture.count(message), 1) << message;
        }
        EXPECT_EQ(capture.count("[T" + std::to_string(t) + "] message "), 200);
    }
    EXPECT_EQ(capture.count("+"), 800);
    const std::regex whole(R"(\+\d+ +\[T\d\] message \d+)");
    const std::string text = capture.text();
    size_t start = 0, torn = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        torn += !std::regex_match(text.substr(start, end - start), whole);
    EXPECT_EQ(torn, 0u) << text;
}

// Not a LogTest: the death test's copy of the program would leave the capture's folder behind.
// The run's end: messages gathered when the run ends are written before it, and the process ends
// with the run's status.
TEST(LogExit, ExitRunWritesWhatWasGatheredAndEndsWithTheStatus) {
    for (bool gathering : {false, true}) {
        EXPECT_EXIT(
            {
                SetLogStdoutForTesting(stderr);
                if (gathering)
                    LogBatchBegin();
                LogMessage("gathered\n");
                LogError("boom %d\n", 7);
                ExitRun(1);
            },
            testing::ExitedWithCode(1), gathering ? "gathered" : "boom 7")
            << gathering;
    }
}

}  // namespace
