// The one message a failed run leaves the user: its text, which reason it gives, and that a run
// that ends on a failure shows it once.
#include "fatal_notice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fatal_notice_testing.h"
#include "flow.h"
#include "log_testing.h"

namespace {

struct TextCase {
    const char* label;
    const char* reason;  // noted before the text is made; null: none
    const char* appName;
    const char* logPath;
    bool oneLine;
    const char* expected;
};

class FatalNoticeTextTest : public ::testing::TestWithParam<TextCase> {
  protected:
    void SetUp() override { ResetFatalReasonForTesting(); }
    void TearDown() override { ResetFatalReasonForTesting(); }
};

TEST_P(FatalNoticeTextTest, SaysWhatIsMissingAndWhereTheLogIs) {
    const TextCase& c = GetParam();
    if (c.reason)
        NoteFatalReason(c.reason);
    EXPECT_EQ(FatalNoticeText(c.appName, c.logPath, c.oneLine), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FatalNoticeTextTest,
    ::testing::Values(
        TextCase{"JavaMissingBox", "This app needs Java 17 or later.", "Hello",
                 "C:\\Users\\u\\AppData\\Roaming\\Brimvale-Hello\\logs\\Wrapper-1.log", false,
                 "This app needs Java 17 or later.\n\nThe log is:\n"
                 "C:\\Users\\u\\AppData\\Roaming\\Brimvale-Hello\\logs\\Wrapper-1.log"},
        TextCase{"JavaMissingLine", "This app needs Java 17 or later.", "Hello",
                 "/home/u/.local/share/Brimvale-Hello/logs/Wrapper-1.log", true,
                 "This app needs Java 17 or later. The log is "
                 "/home/u/.local/share/Brimvale-Hello/logs/Wrapper-1.log"},
        TextCase{"NoReasonNamesTheApp", nullptr, "Hello", "/l.log", true,
                 "Hello could not be installed or started. The log is /l.log"},
        TextCase{"NoReasonNoName", nullptr, "", "/l.log", true,
                 "The app could not be installed or started. The log is /l.log"},
        TextCase{"NoLogFile", "This app needs Java.", "Hello", "", false,
                 "This app needs Java.\n\nNo log file could be written for this run."}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

TEST(FatalNotice, TheFirstReasonOfARunIsKept) {
    ResetFatalReasonForTesting();
    NoteFatalReason("This app needs Java 11 or later.");
    NoteFatalReason("Hello could not be installed.");
    EXPECT_EQ(FatalReason("Hello"), "This app needs Java 11 or later.");
    ResetFatalReasonForTesting();
}

int g_notices = 0;

// Prints the notice on one line (line ends as '|'): the death test's pattern is matched line
// by line on Windows.
void CountNotice(const std::string& title, const std::string& text) {
    ++g_notices;
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n')
            c = '|';
    fprintf(stderr, "NOTICE title=<%s> text=<%s>\n", title.c_str(), flat.c_str());
}

void ReportNoticesAtExit(int) {
    fprintf(stderr, "notices=%d\n", g_notices);
    fflush(stderr);
}

// The run's end, in a child process: a wrapper that cannot be read ends the run with status 1
// and exactly one notice, shown after the log's last line.
TEST(FatalNoticeDeathTest, ARunThatFailsShowsOneNotice) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            SetFatalNoticeHookForTesting(CountNotice);
            SetExitHookForTesting(ReportNoticesAtExit);
            char name[] = "no-such-wrapper";
            char* arguments[] = {name};
            ExtractAndRun("no-such-wrapper-here.exe", 0, arguments, false);
        },
        ::testing::ExitedWithCode(1),
        "NOTICE title=<> text=<The app could not be installed or started\\.\\|\\|No log file "
        "could be written for this run\\.>\nnotices=1");
}

// A run that only prepares an installation has nobody to tell.
TEST(FatalNoticeDeathTest, APrepareOnlyRunShowsNone) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            SetFatalNoticeHookForTesting(CountNotice);
            SetExitHookForTesting(ReportNoticesAtExit);
            char name[] = "BVPREPARE_FOR_LAUNCH_ONLY";
            char* arguments[] = {name};
            ExtractAndRun("no-such-wrapper-here.exe", 1, arguments, true);
        },
        ::testing::ExitedWithCode(1), "notices=0");
}

}  // namespace
