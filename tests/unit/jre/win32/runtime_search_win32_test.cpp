// What only the Windows search has: the PROGRAMFILES folders, test mode and the version
// resource's steps.
#include <gtest/gtest.h>

#include "env_override.h"
#include "launch_bed.h"
#include "log.h"
#include "runtime_search.h"
#include "runtime_test_os.h"

using namespace bvtest;

// The only acceptable runtime lies in the test-mode folder. A normal search therefore finds
// nothing and walks its whole range, jre20 down to jre5, which makes 16 "Checking" lines; the same
// search in test mode adopts jre12.
TEST(JRESearchWindows, WalksJre20DownToJre5AndTestModeUsesItsOwnFolder) {
    LaunchBed bed(LaunchFileFields{}, "");
    std::string root = bed.dir / "programs";
    std::string testOnly = CandidateFolder(root, true, 12);
    MakeRuntimeOfVersion(testOnly, 17);
    WriteFile(testOnly + "\\bin\\standin-exit-code", "72");
    EnvOverride env;
    env.set("PROGRAMFILES", root);
    {
        LogCapture log;
        std::string version, temp;
        EXPECT_TRUE(JRESearch(SearchRequest(false, "", bed.master), version, temp).ok());
        EXPECT_EQ(version, "");
        EXPECT_TRUE(
            log.contains("[JRESearch] Looking at JRE " + root + "\\Java\\jre20\\bin\\javaw.exe\n"));
        EXPECT_TRUE(log.contains("[JRESearch] Checking for JRE 5\n"));
        EXPECT_FALSE(log.contains("[JRESearch] Checking for JRE 4\n"));
        EXPECT_FALSE(log.contains("[JRESearch] Checking for JRE 21\n"));
        EXPECT_EQ(log.count("[JRESearch] Checking for JRE "), 16);
    }
    {
        LogCapture log;
        std::string version, temp;
        EXPECT_TRUE(JRESearch(SearchRequest(true, "", bed.master), version, temp).ok());
        EXPECT_EQ(version, "00000000000");
        EXPECT_TRUE(log.contains("\\Java_BVAutoTest\\jre12\\bin\\windowslauncher.exe"));
    }
    // The variable is looked up by each search, so removing it now takes effect on the next one.
    // No folder to look in is again an ok result with an empty version.
    env.unset("PROGRAMFILES");
    LogCapture log;
    std::string version, temp;
    EXPECT_TRUE(JRESearch(SearchRequest(false, "", bed.master), version, temp).ok());
    EXPECT_EQ(version, "");
    EXPECT_TRUE(log.contains(
        "[JRESearch] PROGRAMFILES is not set, so there are no system JREs to check\n"));
    EXPECT_FALSE(log.contains("Checking for JRE"));
}

TEST(JavaCheckWindows, ReadsTheProductVersionOfTheVersionResource) {
    TempDir dir;
    std::string v17 = MakeRuntimeOfVersion(dir / "v17", 17);
    std::string none = MakeRuntimeOfVersion(dir / "none", 0);
    {
        LogCapture log;
        JavaCheck(v17.c_str(), "1");
        // 17.0.2.0: the file version (99.0.0.0) must not be what is read.
        EXPECT_TRUE(log.contains("[JavaCheck] file version MS is 1114112\n"));
        EXPECT_TRUE(log.contains("[JavaCheck] file version LS is 131072\n"));
        EXPECT_TRUE(log.contains("[JavaCheck] Size OK\n"));
    }
    LogCapture log;
    // A program without a version resource is not an error for the check: it goes on with major
    // version 0.
    JavaCheck(none.c_str(), "1");
    EXPECT_TRUE(log.contains("[JavaCheck] verSize is zero\n"));
    EXPECT_TRUE(log.contains("[Extractor] Checking JRE version requirements: 0 vs required 1\n"));
}
