// The working proxy, the DetectedProxy file, the character conversions and the list conversions
// of the Unix build: everything of the proxy code that needs no network.
#include <gtest/gtest.h>

#include <string>

#include "download.h"
#include "download_testing.h"
#include "http_api.h"
#include "log.h"
#include "proxy_discovery.h"
#include "proxy_lists.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::TempDir;

// GoogleTest builds a new fixture for each test and each parameter, so no test sees a proxy that
// another one recorded.
class WorkingProxyTest : public ::testing::Test {
protected:
    WorkingProxy working_;  // a run's record, empty at the start
};

TEST(ConversionTest, WidenAndNarrowMapBytesToCodePointsOfTheSameValue) {
    EXPECT_EQ(WidenString(nullptr), nullptr);
    EXPECT_EQ(NarrowString(nullptr), nullptr);

    // The ASCII part takes indices 0 to 10, so the two high bytes land at 11 and 12 and the
    // terminator at 13. They would show a sign extension: where char is signed, 0xE9 is negative
    // and would widen to 0xFFE9.
    const char latin[] = "proxy:8080;\xE9\xFF";
    std::unique_ptr<char16_t[]> wide = WidenString(latin);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], u'p');
    EXPECT_EQ(wide[11], char16_t(0xE9));
    EXPECT_EQ(wide[12], char16_t(0xFF));
    EXPECT_EQ(wide[13], char16_t(0));
    EXPECT_STREQ(NarrowString(wide.get()).get(), latin);

    // Empty text gives an empty string, not null; null is the answer to null input.
    EXPECT_STREQ(NarrowString(u"").get(), "");
    // A code point the default locale cannot express empties the whole text.
    EXPECT_STREQ(NarrowString(u"abc\u0100def").get(), "");
}

// The second save must change neither list, so its bypass list may not be added to the first
// proxy. Its message has no line break, and the next message therefore follows on the same line,
// prefix included. The number in that prefix is not fixed, so both 0 and 1 pass.
TEST_F(WorkingProxyTest, FirstSaveWinsAndTheSkipLineJoinsTheNextLine) {
    LogCapture log;
    EXPECT_FALSE(working_.recorded);
    SaveWorkingProxy(&working_, "first:1", nullptr);
    SaveWorkingProxy(&working_, "second:2", "*.local");
    LogMessage("[Proxy] next\n");
    ASSERT_TRUE(working_.recorded);
    EXPECT_EQ(working_.settings.proxyList, "first:1");
    EXPECT_FALSE(working_.settings.hasBypassList);
    EXPECT_EQ(log.count("No existing proxy settings found, so saving.\n"), 1);
    EXPECT_TRUE(log.contains("settings already exist, so skipping.+"));
    EXPECT_TRUE(log.contains("so skipping.+0        [Proxy] next\n") ||
                log.contains("so skipping.+1        [Proxy] next\n"));
}

// A null proxy or bypass means that the list is absent, which is not the same as an empty one.
struct FileCase {
    const char* name;
    const char* proxy;
    const char* bypass;
    const char* expected;  // null: the file is deleted
};

// The parameter interface is added to the existing fixture because TestWithParam would bring in a
// second Test base.
class ProxyFileTest : public WorkingProxyTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ProxyFileTest, WritesListsOrDeletesTheFile) {
    const FileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "DetectedProxy";
    // These 31 bytes are one more than the longest expected content, so a write that failed to
    // truncate the file would leave a trace.
    ASSERT_TRUE(bvtest::WriteFile(path, "an earlier file\r\nwith two lines"));
    // Saved before the capture begins, so the log checked below holds only what writing the file
    // produces.
    SaveWorkingProxy(&working_, c.proxy, c.bypass);
    LogCapture log;
    SaveProxySettingsFile(working_, path.c_str());
    EXPECT_TRUE(log.contains("[Proxy] Saving proxy settings now.\n"));
    if (c.expected) {
        // Binary: exactly these bytes, no line break at the end, no NUL.
        EXPECT_EQ(bvtest::ReadFile(path), std::string(c.expected));
        EXPECT_EQ(log.contains("[Proxy] Saved proxy bypass list\n"), c.bypass != nullptr);
    } else {
        EXPECT_FALSE(bvtest::PathExists(path));
    }
}

// A bypass list without a proxy is treated like no proxy at all: the file goes. The names become
// part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFileTest,
    ::testing::Values(FileCase{"ProxyAndBypass", "127.0.0.1:3128", "<local>;*.corp",
                               "127.0.0.1:3128\r\n<local>;*.corp"},
                      FileCase{"ProxyOnly", "http=a:1;https=b:2", nullptr, "http=a:1;https=b:2"},
                      FileCase{"NoProxy", nullptr, nullptr, nullptr},
                      FileCase{"BypassWithoutProxy", nullptr, "*.corp", nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Nothing recorded is different from a recorded result without a proxy: the first leaves an
// earlier file alone, the second deletes it.
TEST_F(WorkingProxyTest, NothingRecordedLeavesTheFileAlone) {
    TempDir dir;
    const std::string path = dir / "DetectedProxy";
    ASSERT_TRUE(bvtest::WriteFile(path, "kept"));
    LogCapture log;
    SaveProxySettingsFile(working_, path.c_str());
    EXPECT_TRUE(log.contains("[Proxy] No working proxy was found, so no proxy to be saved.\n"));
    EXPECT_EQ(bvtest::ReadFile(path), "kept");
    // A missing file stays missing and is no error.
    SaveWorkingProxy(&working_, nullptr, nullptr);
    // A result without a proxy is recorded by now, so this save takes the deleting path and finds
    // no file to delete.
    const std::string missing = dir / "none";
    SaveProxySettingsFile(working_, missing.c_str());
    EXPECT_FALSE(bvtest::PathExists(missing));
}

// Only the http scheme is dropped, in either case of letters; other schemes stay in the address.
// Credentials go in both forms.
TEST(ProxyListsTest, EnvironmentUrlsBecomeAddressesWithoutCredentials) {
    EXPECT_EQ(ProxyAddressOf("http://user:pw@127.0.0.1:3128/"), "127.0.0.1:3128");
    EXPECT_EQ(ProxyAddressOf("HTTP://proxy:80"), "proxy:80");
    EXPECT_EQ(ProxyAddressOf("127.0.0.1:3128"), "127.0.0.1:3128");
    EXPECT_EQ(ProxyAddressOf("socks5://u@h:1080"), "socks5://h:1080");
    EXPECT_EQ(ProxyAddressOf("https://h:443"), "https://h:443");
}

// The flag asks for the https entry. An entry without a scheme serves both kinds, but one for http
// alone is no fallback for https and gives an empty string.
TEST(ProxyListsTest, PicksTheEntryForTheScheme) {
    EXPECT_EQ(PickProxyFromList("a:1", false), "a:1");
    EXPECT_EQ(PickProxyFromList("a:1", true), "a:1");
    EXPECT_EQ(PickProxyFromList("http=a:1;https=b:2", true), "b:2");
    EXPECT_EQ(PickProxyFromList("http=a:1;https=b:2", false), "a:1");
    EXPECT_EQ(PickProxyFromList("ftp=f:1 plain:3", true), "plain:3");
    EXPECT_EQ(PickProxyFromList("http=a:1", true), "");
    EXPECT_EQ(PickProxyFromList("", false), "");
}

// The two directions are not exact inverses: "<local>" is dropped and "*." is cut off on the way
// to no_proxy, while ".corp" keeps its dot on the way back.
TEST(ProxyListsTest, BypassListsAndNoProxyConvertBothWays) {
    EXPECT_EQ(BypassListToNoProxy("<local>;*.corp.example;10.0.0.1"), "corp.example,10.0.0.1");
    EXPECT_EQ(BypassListToNoProxy(""), "");
    EXPECT_EQ(NoProxyToBypassList("localhost, .corp,10.0.0.1"), "localhost;.corp;10.0.0.1");
}

// A race in which no strategy can even open its request: no server and no network are needed.
TEST_F(WorkingProxyTest, RaceWithEveryAttemptFailingClosesTheBufferAndRecordsDiscovery) {
    // The cast gives both list elements the same type, without which the loop's type could not be
    // deduced.
    for (const char* filter : {static_cast<const char*>(nullptr), "Direct"}) {
        // A new record for each round, as the first save wins: with a shared one, the second
        // round's check of recorded would pass on the first round's result.
        WorkingProxy working;
        SetStrategyFilter(filter);
        std::unique_ptr<RingBuffer> buffer = RingBuffer_create(4, 102400);
        int result;
        std::string text;
        {
            LogCapture log;
            result = DownloadToBuffer("no-scheme-here", buffer.get(), &working);
            // Losing threads finish on their own; wait for them before the capture ends.
            for (int i = 0; i < 1000 && DownloadRacesAliveForTesting() > 0; ++i)
                platform::SleepMs(10);
            text = log.text();
        }
        // Reset only after the wait, so that strategy threads do not see the filter change during
        // their race.
        SetStrategyFilter(nullptr);
        SCOPED_TRACE(filter ? filter : "no filter");
        EXPECT_EQ(result, -1);
        // A failed download must close the buffer too, or a reader would have no end to wait for.
        EXPECT_TRUE(buffer->closed);
        EXPECT_EQ(DownloadRacesAliveForTesting(), 0);
        EXPECT_NE(text.find("[HttpDownloader] Download Tasks Complete! (success=0)\n"),
                  std::string::npos);
        EXPECT_NE(text.find("[HttpDownloader] Downloads failed. Closing buffer.\n"),
                  std::string::npos);
        EXPECT_NE(text.find("[HttpDownloader] [Direct] Crack result is 0\n"), std::string::npos);
        EXPECT_NE(text.find("CrackURL failed with error"), std::string::npos);
        // Every strategy thread ended, the last with no thread left.
        for (const char* name : kStrategyNames)
            EXPECT_NE(text.find(std::string("[HttpDownloader] [") + name + "] --- End ---"),
                      std::string::npos)
                << name;
        EXPECT_NE(text.find("(worked=0,threads=0)"), std::string::npos);
        const std::string skip = "] Skipping for debug purposes.\n";
        EXPECT_EQ(text.find("[Direct]" + skip), std::string::npos);
        // Both sides must agree: without a filter neither strategy logs a skip, and with "Direct"
        // both do.
        for (const char* name : {"Windows Proxy", "Proxy Non Auto"})
            EXPECT_EQ(text.find(std::string("[") + name + skip) != std::string::npos,
                      filter != nullptr)
                << name;
        // The discovered settings (no proxy here) are recorded even though nothing worked.
        EXPECT_TRUE(working.recorded);
    }
}

TEST(StrategyFilterTest, OtherStrategiesSkipWithoutAnAttempt) {
    SetStrategyFilter("Direct");
    EXPECT_STREQ(strategyFilter(), "Direct");
    // The race needs no URL, because the filter turns the strategy away before the attempt starts.
    DownloadRace race;
    LogCapture log;
    EXPECT_EQ(AttemptDownload("WPAD", kAccessProxy, &race, false, nullptr), 0);
    SetStrategyFilter(nullptr);
    EXPECT_EQ(strategyFilter(), nullptr);
    EXPECT_EQ(log.text().find("[HttpDownloader] [WPAD] Skipping for debug purposes.\n") !=
                  std::string::npos,
              true);
    EXPECT_FALSE(log.contains("[1] Starting download"));
}

}  // namespace

namespace {

TEST(CrackUrlTest, SplitsHostPortAndPathWithQuery) {
    CrackedUrl url;
    ASSERT_TRUE(HttpApi_crackUrl("https://updates.example/jre/v.txt?os=win&n=2", &url));
    EXPECT_EQ(url.host, "updates.example");
    EXPECT_EQ(url.port, 443);
    EXPECT_EQ(url.path, "/jre/v.txt?os=win&n=2");
    EXPECT_TRUE(url.secure);
    ASSERT_TRUE(HttpApi_crackUrl("http://127.0.0.1:8080/a", &url));
    EXPECT_EQ(url.host, "127.0.0.1");
    EXPECT_EQ(url.port, 8080);
    EXPECT_EQ(url.path, "/a");
    EXPECT_FALSE(url.secure);
    ASSERT_TRUE(HttpApi_crackUrl("http://h/", &url));
    EXPECT_EQ(url.port, 80);
    EXPECT_FALSE(HttpApi_crackUrl("no-scheme-here", &url));
}

// Each URL breaks the limit of 1023 in one part only: a path of 1101 characters with its slash,
// then a host of 1038 with ".example". AttemptDownload runs on the test's own thread, so there is
// nothing to wait for.
TEST(AttemptTest, OverlongHostOrPathIsRefusedBeforeConnecting) {
    for (const std::string& url : {"http://127.0.0.1/" + std::string(1100, 'p'),
                                   "http://" + std::string(1030, 'h') + ".example/"}) {
        DownloadRace race;
        race.url = url;
        LogCapture log;
        EXPECT_EQ(AttemptDownload("Direct", kAccessDirect, &race, false, nullptr), 0);
        EXPECT_TRUE(
            log.contains("[HttpDownloader] [Direct] The URL's host name or path is longer "
                         "than 1023 characters; not downloading it.\n"))
            << log.text();
        EXPECT_FALSE(log.contains("[3] Starting download"));
    }
}

}  // namespace
